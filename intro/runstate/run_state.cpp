/*
 * Main-line reads and changes of the run state, each made through a single shared operation of the
 * machine.
 */
#include "intro/runstate/shared_access.h"

#include "intro/program.h"

namespace intro {

std::uint32_t read_tick_counter(Program& p) { return p.machine.shared_load(p.run.TickCounter); }

std::uint8_t read_sound_state(Program& p) { return p.machine.shared_load(p.run.SoundState); }

void set_no_card(Program& p) { p.machine.shared_store(p.run.SoundState, sound_state_no_card); }

void stop_player_for_good(Program& p) {
  // Only bit 0 is set: 0x00 becomes 0x01, while 0xFF stays 0xFF and still means no card.
  p.machine.shared_update(p.run.SoundState,
                      [](std::uint8_t s) { return static_cast<std::uint8_t>(s | sound_state_stopped_bit); });
}

}  // namespace intro
