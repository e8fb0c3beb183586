#include "pc/pic.h"

#include <cassert>

namespace pc {

std::uint8_t Pic::acknowledge() {
  const int irq = deliverable_irq();
  assert(irq >= 0);
  const auto bit = static_cast<std::uint8_t>(1u << irq);
  requested_ = static_cast<std::uint8_t>(requested_ & ~bit);
  in_service_ |= bit;
  return static_cast<std::uint8_t>(vector_base + irq);
}

std::uint8_t Pic::read8(std::uint16_t port) {
  // OCW3 register selection is not modelled: the command port reads the request register.
  return port == mask_port ? mask_ : requested_;
}

void Pic::write8(std::uint16_t port, std::uint8_t value) {
  if (port == mask_port) {
    mask_ = value;
    return;
  }
  if (value == eoi_command) {
    // Non-specific EOI: the highest-priority line in service is done.
    for (int irq = 0; irq < 8; ++irq) {
      if (in_service_ & (1u << irq)) {
        in_service_ = static_cast<std::uint8_t>(in_service_ & ~(1u << irq));
        break;
      }
    }
  }
  // Initialisation words are accepted and ignored: the BIOS layout is fixed.
}

}  // namespace pc
