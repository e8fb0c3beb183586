// The player's work inside the timer interrupt, step by step: the handler, the row's
// cells, the effects, the voice writes and the song position. Only the handler calls
// these during playback; tests and benchmarks call them to drive the player one step
// at a time.
#pragma once

#include <cstdint>

#include "intro/player/channel_state.h"
#include "intro/s3m/song.h"

namespace intro {

struct Program;

// The timer interrupt handler (INT 8); the context is the Program.
void timer_tick(void* context);

// One player tick: cells on the row's first tick, effects, voice updates, position.
void player_tick(Program& p);

// End of a player tick: next tick, row and order position.
void advance_position(Program& p);

// The row's cell for one channel, on the row's first tick.
void read_cell(Program& p, ChannelState& channel, const PatternCell& cell);

// Dispatch of effect codes 0x10-0x5F; code 0 is never passed here.
void run_effect(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter);

// Card values for the channel's changes, and the ramp-down of a sound a note replaces.
void prepare_voice(Program& p, std::uint8_t voice, ChannelState& channel);
// The card writes that the channel's change flags ask for.
void update_voice(Program& p, std::uint8_t voice, ChannelState& channel);

// Period of a semitone (0-11, and above: the semitones of later octaves) in an octave.
std::uint16_t note_period(unsigned semitone, unsigned octave);
inline unsigned note_semitone(std::uint8_t note) { return note >> 4; }
inline unsigned note_octave(std::uint8_t note) { return (note >> 1) & 0x07; }

// The channel's instrument record when it has a sample in card memory, else null.
const InstrumentRecord* playable_instrument(Program& p, const ChannelState& channel);

}  // namespace intro
