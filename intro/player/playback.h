// Playback start, stop and the timer rate, and the main line's accessors to what it
// shares with the player (order_index, row, the song's global_volume): each one access
// the timer interrupt cannot split.
#pragma once

#include <cstdint>
#include <optional>

#include "intro/player/playback_state.h"

namespace intro {

struct Program;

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
