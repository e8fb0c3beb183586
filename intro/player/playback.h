// Playback start, stop and the timer: the song position and the player's own
// variables. order_index and row are shared with the main line (read in single
// accesses); the rest belongs to the interrupt handler.
#pragma once

#include <cstdint>

#include "intro/dos/dos_services.h"
#include "pc/interrupts.h"

namespace intro {

struct Program;

struct Playback {
  std::uint16_t order_index = 0;    // shared: order position being played
  std::uint8_t row = 0;             // shared: row 0-63 being played
  std::uint16_t next_order = 1;
  BlockHandle current_pattern = 0;  // none until playback starts
  std::uint8_t next_row = 1;
  std::uint8_t tick = 0;
  bool break_pending = false;
  std::uint16_t mix_rate_1024 = 43;
  pc::InterruptVector saved_timer_vector;
};

void start_playback(Program& p);
void stop_playback(Program& p);
void set_timer_divisor(Program& p, std::uint16_t divisor);

}  // namespace intro
