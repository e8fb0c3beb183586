// The two variables the main line shares with the timer interrupt for the whole run.
// The main line reaches them only through the accessors of shared_access.h.
#pragma once

#include <cstdint>

namespace intro {

inline constexpr std::uint8_t sound_state_no_card = 0xFF;
inline constexpr std::uint8_t sound_state_stopped_bit = 0x01;

struct RunState {
  // 0: a card is configured and the player may work; 0xFF: no card; bit 0: stopped.
  std::uint8_t SoundState = 0;
  // Timer interrupts handled since playback started; written by the handler only.
  std::uint32_t TickCounter = 0;
};

}  // namespace intro
