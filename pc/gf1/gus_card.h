// The UltraSound card on the ISA bus: decodes the ports at its base and forwards them
// to the GF1 chip.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pc/clock.h"
#include "pc/port_bus.h"

namespace pc {

class GusCard final : public PortDevice {
 public:
  static constexpr std::uint32_t dram_bytes = 1024 * 1024;

  GusCard(Clock& clock, std::uint16_t base_port);

  std::uint16_t base_port() const { return base_; }
  std::span<const std::uint8_t> dram() const { return dram_; }

  std::uint8_t read8(std::uint16_t port) override;
  void write8(std::uint16_t port, std::uint8_t value) override;
  void write16(std::uint16_t port, std::uint16_t value) override;

 private:
  Clock& clock_;
  std::uint16_t base_;
  std::uint8_t voice_ = 0;
  std::uint8_t reg_ = 0;
  std::uint32_t dram_address_ = 0;
  std::vector<std::uint8_t> dram_;
};

}  // namespace pc
