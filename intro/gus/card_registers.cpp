// Register access: select, then write the data port.
#include "intro/gus/card.h"
#include "intro/program.h"

namespace intro {

namespace {
// The base is read on each access, so read_card_config must have stored it first; base 0x220 with
// offset 0x100 gives 0x320.
std::uint16_t port(const Program& p, std::uint16_t offset) {
  return static_cast<std::uint16_t>(p.card.card_base_port + offset);
}
}  // namespace

void card_out8(Program& p, std::uint16_t offset, std::uint8_t value) { p.machine.out8(port(p, offset), value); }

void card_select_voice(Program& p, std::uint8_t voice) { p.machine.out8(port(p, port_voice_select), voice); }

// The select must precede the data write, which lands in whichever register is selected. For a
// per-voice register, card_select_voice comes before both, as in card_reset.
void card_write8(Program& p, std::uint8_t reg, std::uint8_t value) {
  p.machine.out8(port(p, port_register_select), reg);
  p.machine.out8(port(p, port_data8), value);
}

void card_write16(Program& p, std::uint8_t reg, std::uint16_t value) {
  p.machine.out8(port(p, port_register_select), reg);
  p.machine.out16(port(p, port_data16), value);
}

void card_delay(Program& p) {
  // Six status reads are the whole delay; the values mean nothing here.
  for (int i = 0; i < 6; ++i) static_cast<void>(p.machine.in8(port(p, port_status)));
}

// Writes the value twice, with the status reads between. The second write goes to the data port
// alone, so the register selected by card_write8 must still be selected.
void card_settled_write8(Program& p, std::uint8_t reg, std::uint8_t value) {
  card_write8(p, reg, value);
  card_delay(p);
  p.machine.out8(port(p, port_data8), value);
}

void card_settled_write16(Program& p, std::uint8_t reg, std::uint16_t value) {
  card_write16(p, reg, value);
  card_delay(p);
  p.machine.out16(port(p, port_data16), value);
}

}  // namespace intro
