// Voice update: each channel's changes become card values (frequency, logarithmic
// volume) and then register writes to the card voice of the same number. A new note
// fades the old sound out, and starts from silence with a short ramp up to its volume.
// The order of the writes is fixed: addresses before the volume is zeroed, the ramp set
// up before the voice starts, and the ramp started last.
#include <algorithm>

#include "intro/gus/card.h"
#include "intro/player/player.h"
#include "intro/player/tables.h"
#include "intro/program.h"

namespace intro {

namespace {

constexpr int max_volume = 64;
constexpr std::uint32_t period_of_c2_speed = 1712;  // C of octave 4 plays at c2_speed

// Voice control values.
constexpr std::uint8_t voice_run_once = 0x00;
constexpr std::uint8_t voice_run_looped = 0x08;
constexpr std::uint8_t voice_stop = 0x02;
// Volume ramp control values.
constexpr std::uint8_t ramp_stop = 0x03;
constexpr std::uint8_t ramp_run_up = 0x00;
constexpr std::uint8_t ramp_run_down = 0x40;
// Ramp rates (bits 7-6 speed, 5-0 step) and the ramp floor, as high bytes of a volume.
constexpr std::uint8_t ramp_rate_fade_out = 0x3F;
constexpr std::uint8_t ramp_rate_attack = 0x2F;
constexpr std::uint8_t ramp_floor = 0x03;
constexpr std::uint8_t ramp_ceiling = 0xFF;
// The card's ramp end takes only the top six bits of the high byte.
constexpr std::uint8_t ramp_end_mask = 0xFC;

void write_address(Program& p, std::uint8_t reg_high, std::uint8_t reg_low, std::uint32_t address) {
  card_write16(p, reg_low, static_cast<std::uint16_t>((address & 0x7F) << 9));
  card_write16(p, reg_high, static_cast<std::uint16_t>((address >> 7) & 0xFFFF));
}

std::uint8_t voice_control(const ChannelState& channel) {
  return (channel.change_flags & looped) != 0 ? voice_run_looped : voice_run_once;
}

}  // namespace

void prepare_voice(Program& p, std::uint8_t voice, ChannelState& channel) {
  const InstrumentRecord* instrument = playable_instrument(p, channel);
  if ((channel.change_flags & new_note) != 0) {
    if (instrument == nullptr) {
      // A restart (retrigger, note delay) on a channel whose instrument has no sample
      // has nothing to start: the voice is stopped instead of started on stale addresses.
      channel.change_flags = static_cast<std::uint8_t>((channel.change_flags & ~new_note) | stop_voice);
    } else if ((instrument->flags & instrument_loops) != 0) {
      // Every note start loops as its instrument does, restarts without a note included.
      channel.change_flags |= looped;
    } else {
      channel.change_flags &= static_cast<std::uint8_t>(~looped);
    }
  }
  const std::uint8_t flags = channel.change_flags;

  if ((flags & new_note) != 0 && (channel.card_volume >> 8) >= ramp_floor) {
    card_select_voice(p, voice);
    card_write8(p, reg_ramp_control, ramp_stop);
    card_write8(p, reg_ramp_rate, ramp_rate_fade_out);
    card_write8(p, reg_ramp_start, ramp_floor);
    card_write8(p, reg_ramp_end, ramp_ceiling);
    card_write8(p, reg_ramp_control, ramp_run_down);
  }

  // A period of 0 cannot be divided by: the voice keeps the frequency it has.
  if ((flags & (new_note | period_changed)) != 0 && instrument != nullptr && channel.period != 0) {
    const std::uint64_t dividend = static_cast<std::uint64_t>(instrument->c2_speed) * period_of_c2_speed;
    const std::uint32_t divisor =
        static_cast<std::uint32_t>(static_cast<std::uint16_t>(channel.period)) * p.playback.mix_rate_1024;
    if (divisor != 0) channel.frequency_control = static_cast<std::uint16_t>(dividend / divisor);
  }

  if ((flags & (volume_changed | new_note)) != 0) {
    const int channel_volume = std::min<int>(channel.channel_volume, max_volume);
    const int global_volume = std::min<int>(p.song.vars.global_volume, max_volume);
    channel.card_volume = VolumeTable[static_cast<std::size_t>((channel_volume * global_volume) >> 6)];
  }
}

void update_voice(Program& p, std::uint8_t voice, ChannelState& channel) {
  card_select_voice(p, voice);
  const std::uint8_t flags = channel.change_flags;
  if (flags == 0) return;

  if ((flags & pan_changed) != 0) card_write8(p, reg_pan, channel.pan);
  if ((flags & (new_note | stop_voice)) != 0) card_settled_write8(p, reg_voice_control, voice_stop);
  if ((flags & stop_voice) == 0) {
    if ((flags & volume_changed) != 0) card_settled_write16(p, reg_current_volume, channel.card_volume);
    if ((flags & (new_note | period_changed)) != 0) {
      if (channel.period != 0) card_write16(p, reg_frequency, channel.frequency_control);
      if ((flags & new_note) == 0) {
        // A change of pitch only; also sets a stopped voice running from where it stands.
        card_settled_write8(p, reg_voice_control, voice_control(channel));
      } else if (const InstrumentRecord* instrument = playable_instrument(p, channel)) {
        const bool loops = (flags & looped) != 0;
        const std::uint32_t position = instrument->start + channel.sample_offset;
        write_address(p, reg_start_high, reg_start_low, loops ? instrument->loop_start : position);
        write_address(p, reg_current_high, reg_current_low, position);
        write_address(p, reg_end_high, reg_end_low, loops ? instrument->loop_end : instrument->end);
        card_write8(p, reg_ramp_control, ramp_stop);
        card_settled_write16(p, reg_current_volume, 0x0000);
        card_write8(p, reg_ramp_rate, ramp_rate_attack);
        card_write8(p, reg_ramp_start, ramp_floor);
        card_write8(p, reg_ramp_end, static_cast<std::uint8_t>((channel.card_volume >> 8) & ramp_end_mask));
        card_settled_write8(p, reg_voice_control, voice_control(channel));
        card_write8(p, reg_ramp_control, ramp_run_up);
        channel.change_flags = 0;
        return;
      }
    }
  }
  channel.change_flags &= new_note | looped;
}

}  // namespace intro
