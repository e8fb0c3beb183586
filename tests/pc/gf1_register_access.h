// Programming the GF1 chip directly, as the card's ports would: select a register, then
// write its data; a DRAM byte at an address set through 0x43/0x44. Each write lands at
// the chip's next frame, so it renders nothing: the tests drive the frames themselves.
#pragma once

#include <cstdint>

#include "pc/gf1/gf1.h"

namespace gf1_test {

inline void write8(pc::gf1::Gf1& chip, std::uint8_t reg, std::uint8_t value) {
  chip.select_register(reg);
  chip.write_data_high(chip.next_frame_ps(), value);
}

inline void write16(pc::gf1::Gf1& chip, std::uint8_t reg, std::uint16_t value) {
  chip.select_register(reg);
  chip.write_data_word(chip.next_frame_ps(), value);
}

inline void poke(pc::gf1::Gf1& chip, std::uint32_t address, std::uint8_t value) {
  write16(chip, pc::gf1::reg_dram_address_low, static_cast<std::uint16_t>(address & 0xFFFF));
  write8(chip, pc::gf1::reg_dram_address_high, static_cast<std::uint8_t>(address >> 16));
  chip.write_dram(chip.next_frame_ps(), value);
}

}  // namespace gf1_test
