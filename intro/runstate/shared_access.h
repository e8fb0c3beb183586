// The main line's way to the run state: each function one access the timer interrupt
// cannot split.
#pragma once

#include <cstdint>

#include "intro/runstate/run_state.h"

namespace intro {

struct Program;

// Main-line accessors.
std::uint32_t read_tick_counter(Program& p);
std::uint8_t read_sound_state(Program& p);
void set_no_card(Program& p);
void stop_player_for_good(Program& p);

}  // namespace intro
