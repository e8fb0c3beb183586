// The two variables the main line shares with the timer interrupt for the whole run.
// The main line reaches them only through the functions below, each one indivisible
// access with respect to the interrupt.
#pragma once

#include <cstdint>

namespace intro {

struct Program;

inline constexpr std::uint8_t sound_state_no_card = 0xFF;
inline constexpr std::uint8_t sound_state_stopped_bit = 0x01;

struct RunState {
  // 0: a card is configured and the player may work; 0xFF: no card; bit 0: stopped.
  std::uint8_t SoundState = 0;
  // Timer interrupts handled since playback started; written by the handler only.
  std::uint32_t TickCounter = 0;
};

// Main-line accessors.
std::uint32_t read_tick_counter(Program& p);
std::uint8_t read_sound_state(Program& p);
void set_no_card(Program& p);
void stop_player_for_good(Program& p);

}  // namespace intro
