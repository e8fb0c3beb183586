// Playback position and the player's own variables.
#pragma once

#include <cstdint>

#include "pc/interrupts.h"

namespace intro {

struct Program;

struct Playback {
  std::uint16_t order_index = 0;
  std::uint8_t row = 0;
  pc::InterruptVector saved_timer_vector;
};

void start_playback(Program& p);
void stop_playback(Program& p);

}  // namespace intro
