// The player's position in the song and its own variables. order_index and row are
// shared with the main line, which reads them only through the accessors of playback.h;
// the rest belongs to the interrupt handler.
#pragma once

#include <cstdint>

#include "intro/dos/handles.h"
#include "platform/machine.h"

namespace intro {

struct Playback {
  std::uint16_t order_index = 0;  // shared: order position being played
  std::uint8_t row = 0;           // shared: row 0-63 being played
  // shared: rows begun since playback started, however the position moved (a jump back
  // to the same row leaves order_index and row as they were)
  std::uint32_t rows_played = 0;
  std::uint16_t next_order = 1;
  BlockHandle current_pattern = 0;  // none until playback starts, or when no order names a pattern
  std::uint8_t next_row = 1;
  std::uint8_t tick = 0;
  bool break_pending = false;
  std::uint16_t mix_rate_1024 = 43;
  platform::InterruptVector saved_timer_vector;
  // Where a restart goes: the first order position that names a pattern.
  std::uint16_t restart_order = 0;
};

}  // namespace intro
