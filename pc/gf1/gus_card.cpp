#include "pc/gf1/gus_card.h"

namespace pc {

GusCard::GusCard(Clock& clock, std::uint16_t base_port) : clock_(clock), base_(base_port), dram_(dram_bytes, 0) {}

std::uint8_t GusCard::read8(std::uint16_t) { return 0xFF; }

void GusCard::write8(std::uint16_t port, std::uint8_t value) {
  const auto offset = static_cast<std::uint16_t>(port - base_);
  switch (offset) {
    case 0x102:
      voice_ = value;
      break;
    case 0x103:
      reg_ = value;
      break;
    case 0x105:
      if (reg_ == 0x44) dram_address_ = (dram_address_ & 0xFFFF) | ((value & 0x0Fu) << 16);
      break;
    case 0x107:
      dram_[dram_address_ & (dram_bytes - 1)] = value;
      break;
    default:
      break;
  }
}

void GusCard::write16(std::uint16_t port, std::uint16_t value) {
  if (static_cast<std::uint16_t>(port - base_) == 0x104 && reg_ == 0x43)
    dram_address_ = (dram_address_ & 0xF0000) | value;
}

}  // namespace pc
