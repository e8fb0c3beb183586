// Effect dispatch and the control effects: global volume, pan, speed, tempo, pattern
// break, position jump, note cut, note delay, sample offset and retrigger. Every code
// from 0x10 to 0x5F has a slot in one table; the codes this player accepts but does
// not play (tremor, tremolo, pattern loop and delay, fine vibrato, glissando, the
// waveform settings) and the unused ones do nothing.
#include <algorithm>
#include <array>

#include "intro/player/effect_codes.h"
#include "intro/player/effect_handlers.h"
#include "intro/player/playback.h"
#include "intro/player/player.h"
#include "intro/program.h"

namespace intro {

namespace {

constexpr std::uint8_t max_global_volume = 64;
constexpr std::uint8_t max_pan = 15;

void no_effect(Program&, ChannelState&, std::uint8_t, std::uint8_t) {}

constexpr std::array<EffectHandler, effect::last - effect::first + 1> make_effect_table() {
  std::array<EffectHandler, effect::last - effect::first + 1> table{};
  for (auto& handler : table) handler = &no_effect;
  const auto slot = [&](std::uint8_t code) -> EffectHandler& { return table[code - effect::first]; };
  slot(effect::global_volume) = &set_global_volume;
  slot(effect::volume_slide) = &volume_slide;
  slot(effect::fine_volume_slide) = &fine_volume_slide;
  slot(effect::pan) = &set_pan;
  slot(effect::speed) = &set_speed;
  slot(effect::tempo) = &set_tempo;
  slot(effect::pattern_break) = &pattern_break;
  slot(effect::position_jump) = &position_jump;
  slot(effect::note_cut) = &note_cut;
  slot(effect::note_delay) = &note_delay;
  slot(effect::sample_offset) = &sample_offset;
  slot(effect::retrigger) = &retrigger;
  slot(effect::portamento) = &portamento;
  slot(effect::fine_portamento) = &fine_portamento;
  slot(effect::extra_fine_portamento) = &fine_portamento;
  slot(effect::tone_portamento) = &tone_portamento;
  slot(effect::volume_slide_and_continue) = &volume_slide_and_continue;
  slot(effect::vibrato) = &vibrato;
  slot(effect::arpeggio) = &arpeggio;
  return table;
}

constexpr std::array<EffectHandler, effect::last - effect::first + 1> effect_table = make_effect_table();

}  // namespace

void run_effect(Program& p, ChannelState& channel, std::uint8_t code, std::uint8_t parameter) {
  // A cell can only hold codes the translation made, but the table must never be read
  // outside its 80 slots.
  if (code < effect::first || code > effect::last) return;
  effect_table[code - effect::first](p, channel, code, parameter);
}

void set_global_volume(Program& p, ChannelState&, std::uint8_t, std::uint8_t parameter) {
  // Heard by each channel at its next volume change or note start.
  p.song.vars.global_volume = std::min(parameter, max_global_volume);
}

void set_pan(Program&, ChannelState& channel, std::uint8_t, std::uint8_t parameter) {
  channel.pan = std::min(parameter, max_pan);
  channel.change_flags |= pan_changed;
}

void set_speed(Program& p, ChannelState&, std::uint8_t, std::uint8_t parameter) {
  // The row in progress already ends by the new speed.
  p.song.vars.speed = parameter;
}

void set_tempo(Program& p, ChannelState&, std::uint8_t, std::uint8_t parameter) {
  // Tempo 0 cannot be divided by: the timer keeps its rate, and the song its tempo.
  const auto divisor = timer_divisor_for_tempo(parameter);
  if (!divisor) return;
  p.song.vars.tempo = parameter;
  set_timer_divisor(p, *divisor);
}

void pattern_break(Program& p, ChannelState&, std::uint8_t, std::uint8_t parameter) {
  // The parameter is the target row itself; the break acts at the end of this row.
  p.playback.break_pending = true;
  p.playback.next_row = parameter;
}

void position_jump(Program& p, ChannelState&, std::uint8_t, std::uint8_t parameter) {
  // Without a break on the same row the current pattern first plays to its end.
  p.playback.next_order = parameter;
}

void note_cut(Program& p, ChannelState& channel, std::uint8_t, std::uint8_t parameter) {
  if (p.playback.tick != parameter) return;
  channel.channel_volume = 0;
  channel.change_flags |= volume_changed;
}

void note_delay(Program& p, ChannelState& channel, std::uint8_t, std::uint8_t parameter) {
  if (p.playback.tick == parameter) {
    channel.change_flags |= new_note;
  } else {
    channel.change_flags &= static_cast<std::uint8_t>(~new_note);
  }
}

void sample_offset(Program& p, ChannelState& channel, std::uint8_t, std::uint8_t parameter) {
  if (p.playback.tick != 0) {
    channel.sample_offset = 0;
    return;
  }
  std::uint32_t offset = static_cast<std::uint32_t>(parameter) * 256;
  if (const InstrumentRecord* record = playable_instrument(p, channel)) {
    const std::uint32_t length = record->end - record->start;
    if (offset >= length) offset -= length;
  }
  channel.sample_offset = static_cast<std::uint16_t>(offset);
}

void retrigger(Program& p, ChannelState& channel, std::uint8_t, std::uint8_t parameter) {
  if (p.playback.tick == 0) channel.effect_counter = 0;
  if (channel.effect_counter != p.playback.tick) return;
  channel.effect_counter = static_cast<std::uint8_t>(channel.effect_counter + (parameter & 0x0F));
  channel.change_flags |= new_note;
}

}  // namespace intro
