// Row processing: a cell's note, instrument and volume columns become changes of the
// channel's record, announced to the voice update through its change flags.
#include <algorithm>

#include "intro/player/player.h"
#include "intro/player/tables.h"
#include "intro/program.h"

namespace intro {

namespace {

constexpr std::uint8_t max_volume = 64;
constexpr unsigned octave_of_table = 4;
constexpr unsigned semitones_per_octave = 12;

const InstrumentRecord* instrument_record(Program& p, BlockHandle block) {
  if (block == 0) return nullptr;
  return block_records<InstrumentRecord>(p, block);
}

}  // namespace

std::uint16_t note_period(unsigned semitone, unsigned octave) {
  // Semitones past the table's end are those of the octaves above (the table ends at
  // C# of octave 5; a cell's semitone nibble or an arpeggio sum can go beyond it).
  while (semitone >= PeriodTable.size()) {
    semitone -= semitones_per_octave;
    ++octave;
  }
  const std::uint32_t base = PeriodTable[semitone];
  const std::uint32_t period =
      octave < octave_of_table ? base << (octave_of_table - octave) : base >> (octave - octave_of_table);
  return static_cast<std::uint16_t>(period);
}

const InstrumentRecord* playable_instrument(Program& p, const ChannelState& channel) {
  const InstrumentRecord* record = instrument_record(p, channel.current_instrument);
  if (record == nullptr || (record->flags & instrument_in_card_memory) == 0) return nullptr;
  return record;
}

void read_cell(Program& p, ChannelState& channel, const PatternCell& cell) {
  const std::uint8_t note = cell.note;
  if (note != note_none) {
    if ((note & note_key_off) != 0) {
      // Instrument, period and note stay: a later pitch effect lets the voice run on.
      channel.change_flags |= stop_voice;
    } else {
      const std::uint8_t index =
          cell.instrument == 0 ? channel.instrument_index : static_cast<std::uint8_t>(cell.instrument - 1);
      channel.instrument_index = index;
      // A number beyond the table plays like an instrument without a sample.
      channel.current_instrument =
          index < p.song.vars.instrument_count ? block_records<BlockHandle>(p, p.song.vars.instrument_table)[index] : 0;
      const InstrumentRecord* record = playable_instrument(p, channel);
      if (record == nullptr) {
        channel.change_flags |= stop_voice;
      } else {
        channel.last_note = note;
        const auto period = static_cast<std::int16_t>(note_period(note_semitone(note), note_octave(note)));
        channel.previous_period = channel.period;
        channel.period = period;
        channel.base_period = period;
        if ((record->flags & instrument_loops) != 0) {
          channel.change_flags |= looped;
        } else {
          channel.change_flags &= static_cast<std::uint8_t>(~looped);
        }
        channel.change_flags |= new_note;
      }
    }
  }

  if (cell.volume != volume_none) {
    channel.channel_volume = std::min(cell.volume, max_volume);
    channel.change_flags |= volume_changed;
  } else if ((channel.change_flags & new_note) != 0) {
    // The note start recomputes and writes the volume anyway.
    if (const InstrumentRecord* record = instrument_record(p, channel.current_instrument))
      channel.channel_volume = std::min(record->volume, max_volume);
  }
}

}  // namespace intro
