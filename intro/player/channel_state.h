// The per-channel playback record and its change flags. Channel c always drives card
// voice c.
#pragma once

#include <cstdint>

#include "intro/dos/handles.h"

namespace intro {

// Bits of ChannelState::change_flags: what the voice update must do on this tick.
inline constexpr std::uint8_t volume_changed = 0x02;
inline constexpr std::uint8_t new_note = 0x04;
inline constexpr std::uint8_t looped = 0x08;
inline constexpr std::uint8_t stop_voice = 0x10;
inline constexpr std::uint8_t period_changed = 0x20;
inline constexpr std::uint8_t pan_changed = 0x40;

struct ChannelState {
  std::uint8_t change_flags = 0;
  std::uint16_t card_volume = 0;          // VolumeTable value last computed for the voice
  BlockHandle current_instrument = 0;     // InstrumentRecord block; 0: none yet
  std::uint16_t frequency_control = 0;
  std::uint8_t instrument_index = 0;      // last instrument given, from 0
  std::uint8_t pan = 0;                   // 0 left .. 15 right
  std::uint8_t channel_volume = 0;        // 0-64
  std::uint16_t sample_offset = 0;        // bytes from the sample start for the next note start
  std::int16_t period = 0;                // sounding now; larger is lower
  std::int16_t porta_target = 0;          // tone portamento target; 0: none yet
  std::int16_t previous_period = 0;
  std::uint8_t last_param = 0;
  std::uint8_t last_effect = 0;
  std::uint8_t saved_param = 0;
  std::uint8_t saved_effect = 0;
  std::uint8_t effect_counter = 0;        // vibrato position, retrigger tick or arpeggio step
  std::uint8_t last_note = 0;
  std::int16_t base_period = 0;           // without vibrato or arpeggio
};

}  // namespace intro
