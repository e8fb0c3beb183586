// The effect handlers behind run_effect's table, one per effect code that does
// something. Each receives the code it was dispatched with (the handlers that remember
// themselves store it) and its parameter in the form the effect translation gives it.
#pragma once

#include <cstdint>

#include "intro/player/channel_state.h"

namespace intro {

struct Program;

using EffectHandler = void (*)(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter);

// Control effects.
void set_global_volume(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter);
void set_pan(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter);
void set_speed(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter);
void set_tempo(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter);
void pattern_break(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter);
void position_jump(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter);
void note_cut(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter);
void note_delay(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter);
void sample_offset(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter);
void retrigger(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter);

// Pitch and volume-slide effects.
void volume_slide(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter);
void fine_volume_slide(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter);
void portamento(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter);
void fine_portamento(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter);
void tone_portamento(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter);
void volume_slide_and_continue(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter);
void vibrato(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter);
void arpeggio(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter);

}  // namespace intro
