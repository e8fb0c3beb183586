// Playback start, stop and the timer: the song position and the player's own
// variables. order_index and row are shared with the main line, which reads them (and
// lowers the song's global_volume) only through the accessors below, each one access
// the timer interrupt cannot split; the rest belongs to the interrupt handler.
#pragma once

#include <cstdint>
#include <optional>

#include "intro/dos/dos_services.h"
#include "pc/interrupts.h"

namespace intro {

struct Program;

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
  pc::InterruptVector saved_timer_vector;
  // Where a restart goes: the first order position that names a pattern.
  std::uint16_t restart_order = 0;
};

// The timer's input clock over twice the tempo, as the timer can take it: none for tempo
// 0 (the rate stays as it is), at most 0xFFFF for tempos below 23.
std::optional<std::uint16_t> timer_divisor_for_tempo(std::uint8_t tempo);

void start_playback(Program& p);
void stop_playback(Program& p);
void set_timer_divisor(Program& p, std::uint16_t divisor);

// Main-line access to the variables shared with the player.
std::uint16_t read_order_index(Program& p);
std::uint8_t read_row(Program& p);
std::uint32_t read_rows_played(Program& p);
std::uint8_t read_global_volume(Program& p);
// One step of the closing fade; never below 0.
void lower_global_volume(Program& p);

}  // namespace intro
