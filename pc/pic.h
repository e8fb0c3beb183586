// The 8259A interrupt controller, master only (IRQ 0-7 on vectors 8-15 as the BIOS
// programs it). Edge-triggered: a request that arrives while the same line is already
// requested is lost, and a line in service is not delivered again until the handler
// sends the non-specific end-of-interrupt (0x20 to port 0x20).
#pragma once

#include <cstdint>

#include "pc/port_bus.h"

namespace pc {

class Pic final : public PortDevice {
 public:
  static constexpr std::uint16_t command_port = 0x20;
  static constexpr std::uint16_t mask_port = 0x21;
  static constexpr std::uint8_t eoi_command = 0x20;
  static constexpr std::uint8_t vector_base = 0x08;

  void raise(unsigned irq) {
    const auto bit = static_cast<std::uint8_t>(1u << irq);
    if (requested_ & bit) ++lost_requests_;
    requested_ |= bit;
  }

  // A request that is unmasked and not blocked by a line of equal or higher priority
  // (lower number) in service.
  // Asked at every safe point; nearly always nothing is requested at all.
  bool has_deliverable() const { return (requested_ & ~mask_) != 0 && deliverable_irq() >= 0; }

  // Moves the highest-priority deliverable request into service; returns its vector.
  std::uint8_t acknowledge();

  std::uint8_t read8(std::uint16_t port) override;
  void write8(std::uint16_t port, std::uint8_t value) override;

  std::uint8_t in_service() const { return in_service_; }
  std::uint64_t lost_requests() const { return lost_requests_; }

 private:
  int deliverable_irq() const {
    const auto pending = static_cast<std::uint8_t>(requested_ & ~mask_);
    for (int irq = 0; irq < 8; ++irq) {
      if (in_service_ & (1u << irq)) return -1;
      if (pending & (1u << irq)) return irq;
    }
    return -1;
  }

  std::uint8_t requested_ = 0;
  std::uint8_t in_service_ = 0;
  std::uint8_t mask_ = 0;
  std::uint64_t lost_requests_ = 0;
};

}  // namespace pc
