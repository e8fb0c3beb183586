// The pitch and volume-slide effects: volume slides, the three portamentos, tone
// portamento, vibrato, arpeggio and the volume slide that continues a saved vibrato or
// portamento, with the effect memory through which a parameter of 0 repeats an
// earlier one. Periods are 16-bit two's-complement values that slide without bounds.
#include "intro/player/effect_codes.h"
#include "intro/player/effect_handlers.h"
#include "intro/player/player.h"
#include "intro/player/tables.h"
#include "intro/program.h"

namespace intro {

namespace {

constexpr int max_volume = 64;
// Depth 15 at the sine's peak (127) swings the period by one semitone.
constexpr int vibrato_full_swing = 15 * 127;
constexpr unsigned vibrato_positions = 64;

std::int16_t wrap16(int value) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(value)); }
int as_signed(std::uint8_t parameter) { return static_cast<std::int8_t>(parameter); }

void volume_step(ChannelState& channel, std::uint8_t amount) {
  const auto sum = static_cast<std::uint8_t>(channel.channel_volume + amount);
  int volume = static_cast<std::int8_t>(sum);
  if (volume < 0) volume = 0;
  if (volume > max_volume) volume = max_volume;
  channel.channel_volume = static_cast<std::uint8_t>(volume);
  channel.change_flags |= volume_changed;
}

void pitch_flags(const InstrumentRecord& instrument, ChannelState& channel) {
  if ((instrument.flags & instrument_loops) != 0) channel.change_flags |= looped;
  channel.change_flags |= period_changed;
}

void slide_period(ChannelState& channel, int delta) {
  channel.period = wrap16(channel.period + delta);
  channel.base_period = wrap16(channel.base_period + delta);
}

// The period distance from the semitone to the one above, shifted for the octave as a
// note's period is (the difference first, then the shift).
int semitone_step(unsigned semitone, unsigned octave) {
  const int step = note_period(semitone, 4) - note_period(semitone + 1, 4);
  return octave < 4 ? step << (4 - octave) : step >> (octave - 4);
}

}  // namespace

void volume_slide(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter) {
  if (p.playback.tick == 0) return;
  if (parameter == 0) {
    // The remembered effect acts as if it stood in the cell. The recursion ends: while
    // the memory holds this code its parameter is not 0 (only this code stores it, and
    // only when it is not 0), and code 0x55 continues at most one more effect.
    if (channel.last_effect != effect::none) run_effect(p, channel, channel.last_effect, channel.last_param);
    return;
  }
  channel.last_param = parameter;
  channel.last_effect = code;
  volume_step(channel, parameter);
}

void fine_volume_slide(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter) {
  if (p.playback.tick != 1) return;
  channel.last_param = parameter;
  channel.last_effect = code;
  volume_step(channel, parameter);
}

void portamento(Program& p, ChannelState& channel, std::uint8_t, std::uint8_t parameter) {
  if (p.playback.tick == 0) return;
  const InstrumentRecord* instrument = playable_instrument(p, channel);
  if (instrument == nullptr) return;
  slide_period(channel, (as_signed(parameter) + 1) * 4);
  pitch_flags(*instrument, channel);
}

void fine_portamento(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter) {
  if (p.playback.tick != 1) return;
  const InstrumentRecord* instrument = playable_instrument(p, channel);
  if (instrument == nullptr) return;
  const int units = code == effect::extra_fine_portamento ? 1 : 4;
  slide_period(channel, (as_signed(parameter) + 1) * units);
  pitch_flags(*instrument, channel);
}

void tone_portamento(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter) {
  const InstrumentRecord* instrument = playable_instrument(p, channel);
  if (instrument == nullptr) return;
  const std::uint8_t tick = p.playback.tick;
  // The note of the cell becomes the target and is not started; the slide begins at
  // the period that sounded before it.
  if (channel.porta_target == 0 || ((channel.change_flags & new_note) != 0 && tick == 0)) {
    channel.porta_target = channel.period;
    channel.period = channel.previous_period;
    channel.base_period = channel.previous_period;
    channel.change_flags &= static_cast<std::uint8_t>(~new_note);
  }
  if (tick == 0) return;

  channel.last_effect = code;
  if (parameter == 0) parameter = channel.last_param;
  channel.last_param = parameter;
  const int step = (parameter + 1) * 4;

  const auto target_unsigned = static_cast<std::uint16_t>(channel.porta_target);
  const auto period_unsigned = static_cast<std::uint16_t>(channel.period);
  if (target_unsigned > period_unsigned) {
    slide_period(channel, step);
    if (channel.period >= channel.porta_target) channel.period = channel.base_period = channel.porta_target;
  } else if (target_unsigned == period_unsigned) {
    return;
  } else {
    slide_period(channel, -step);
    if (channel.period <= channel.porta_target) channel.period = channel.base_period = channel.porta_target;
  }
  pitch_flags(*instrument, channel);
}

void volume_slide_and_continue(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter) {
  if (p.playback.tick == 0) return;
  if (parameter == 0) {
    parameter = channel.last_param;
    // The effect that ran before becomes the one to continue.
    if (channel.last_effect != code) {
      channel.saved_param = channel.last_param;
      channel.saved_effect = channel.last_effect;
    }
  }
  channel.last_param = parameter;
  channel.last_effect = code;
  volume_step(channel, parameter);
  if (channel.saved_effect != effect::none) run_effect(p, channel, channel.saved_effect, channel.saved_param);
}

void vibrato(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter) {
  const InstrumentRecord* instrument = playable_instrument(p, channel);
  if (instrument == nullptr) return;
  // A vibrato that follows another effect starts at position 0; one continued through
  // code 0x55 keeps its position.
  if (channel.last_effect != code && channel.saved_effect != code) channel.effect_counter = 0;
  if (parameter == 0) parameter = channel.last_param;
  channel.last_param = parameter;
  channel.last_effect = code;

  unsigned position = channel.effect_counter + (parameter >> 4);
  channel.effect_counter = static_cast<std::uint8_t>(position);
  if (position >= vibrato_positions) {
    // This tick uses the wrapped position, the next one starts again from 0. The
    // counter is shared with the retrigger, which can leave it far above one cycle, so
    // the wrap is taken modulo the cycle to stay inside the table.
    channel.effect_counter = 0;
    position %= vibrato_positions;
  }
  const int amplitude = (parameter & 0x0F) * SineTable[position];
  const int step = semitone_step(note_semitone(channel.last_note), note_octave(channel.last_note));
  const int delta = amplitude * step / vibrato_full_swing;
  channel.period = wrap16(channel.base_period + delta);
  pitch_flags(*instrument, channel);
}

void arpeggio(Program& p, ChannelState& channel, std::uint8_t, std::uint8_t parameter) {
  const InstrumentRecord* instrument = playable_instrument(p, channel);
  if (instrument == nullptr) return;
  if (p.playback.tick == 0) {
    // The row starts on the period it has: the note just set up, or the last step of
    // the row before.
    channel.effect_counter = 0;
    return;
  }
  channel.effect_counter = static_cast<std::uint8_t>(channel.effect_counter + 1);
  if (parameter == 0) parameter = channel.last_param;
  channel.last_param = parameter;

  unsigned offset = 0;
  if (channel.effect_counter == 3) {
    channel.effect_counter = 0;
  } else if (channel.effect_counter == 1) {
    offset = parameter >> 4;
  } else {
    offset = parameter & 0x0F;
  }
  // Sums past B come from the octave above; note_period carries on past the table.
  const auto period = note_period(note_semitone(channel.last_note) + offset, note_octave(channel.last_note));
  channel.previous_period = channel.period;
  channel.period = static_cast<std::int16_t>(period);
  pitch_flags(*instrument, channel);
}

}  // namespace intro
