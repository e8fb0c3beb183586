// Moving sample bytes into card memory, one poke per byte with the address written anew.
#include "intro/gus/card.h"
#include "intro/program.h"

namespace intro {

void dram_poke(Program& p, std::uint32_t address, std::uint8_t value) {
  card_write16(p, reg_dram_address_low, static_cast<std::uint16_t>(address & 0xFFFF));
  card_write8(p, reg_dram_address_high, static_cast<std::uint8_t>((address >> 16) & 0x0F));
  card_out8(p, port_dram_data, value);
}

void upload_samples(Program& p, std::span<const std::uint8_t> source, std::uint16_t count, SampleFormat format) {
  const std::uint32_t a = p.card.dram_pointer;
  p.card.dram_pointer = a + count;  // claimed before any byte is written
  const std::uint8_t flip = format == SampleFormat::unsigned_8bit ? 0x80 : 0x00;
  for (std::uint32_t i = 0; i < count; ++i) dram_poke(p, a + i, static_cast<std::uint8_t>(source[i] ^ flip));
}

}  // namespace intro
