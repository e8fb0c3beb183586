// The song in memory, as the loader leaves it for the player: module-wide variables,
// the order list, instrument and pattern tables with the blocks they point to, the
// fixed 5-byte pattern cell and the channel table built from the header's settings.
// Every large table is a DOS memory block of its own, named by its paragraph address;
// the records kept in blocks are plain types whose fields lie in the documented order.
#pragma once

#include <array>
#include <cstdint>

#include "intro/dos/handles.h"

namespace intro {

inline constexpr char module_file_name[] = "MOLK20.S3M";
inline constexpr int rows_per_pattern = 64;
inline constexpr std::uint16_t bytes_per_pattern_column = 320;  // 64 rows x 5 bytes

// Order list entries that name no pattern: the player passes over a skip marker and
// goes back to the start at an end marker.
inline constexpr std::uint8_t order_skip_marker = 0xFE;
inline constexpr std::uint8_t order_end_marker = 0xFF;

struct SongVariables {
  FileHandle module_file = 0;
  std::uint16_t order_count = 0;       // even, at least 2 after a load
  std::uint16_t instrument_count = 0;
  std::uint16_t pattern_count = 0;
  std::uint8_t channel_count = 32;     // enabled channel settings: pattern columns
  std::uint8_t global_volume = 64;     // also the run-time value (player, closing fade)
  std::uint8_t speed = 6;              // ticks per row
  std::uint8_t tempo = 125;
  bool samples_signed = false;
  bool stereo = false;
  BlockHandle order_list = 0;          // order_count bytes
  BlockHandle instrument_table = 0;    // instrument_count handles
  BlockHandle pattern_table = 0;       // pattern_count handles
  BlockHandle channel_states = 0;      // channel_count ChannelState records
};

// Bits of InstrumentRecord::flags.
inline constexpr std::uint8_t instrument_loops = 0x01;
inline constexpr std::uint8_t instrument_stereo = 0x02;
inline constexpr std::uint8_t instrument_16bit = 0x04;
inline constexpr std::uint8_t instrument_in_card_memory = 0x08;

// One block per instrument.
struct InstrumentRecord {
  std::uint32_t start = 0;       // card-memory address of the first sample byte
  std::uint32_t end = 0;         // of the last sample byte: start + length - 1
  std::uint32_t loop_start = 0;  // start + loop begin
  std::uint32_t loop_end = 0;    // start + loop end (no - 1)
  std::uint8_t volume = 0;       // default volume 0-64
  std::uint8_t flags = 0;
  std::uint32_t c2_speed = 0;    // playback rate of C in octave 4
};

inline constexpr std::uint8_t note_none = 0xFF;
inline constexpr std::uint8_t note_key_off = 0x01;
inline constexpr std::uint8_t instrument_none = 0xFF;
inline constexpr std::uint8_t volume_none = 0xFF;

// The fixed cell the player reads by index. note: semitone in bits 7-4, octave in bits
// 3-1, or note_none / note_key_off.
struct PatternCell {
  std::uint8_t note = note_none;
  std::uint8_t instrument = instrument_none;
  std::uint8_t volume = volume_none;
  std::uint8_t effect = 0;     // internal effect code 0x10-0x5F, 0: none
  std::uint8_t parameter = 0;
};
static_assert(sizeof(PatternCell) == 5 && alignof(PatternCell) == 1);

struct ChannelSide {
  std::uint8_t side = 0;    // 0: left setting (0-7), 15: right setting (8-15)
  std::uint8_t column = 0;  // pattern column of this entry
};
using ChannelSideTable = std::array<ChannelSide, 32>;

inline constexpr std::uint8_t no_column = 0xFF;

constexpr std::array<std::uint8_t, 32> all_without_column() {
  std::array<std::uint8_t, 32> a{};
  for (auto& x : a) x = no_column;
  return a;
}

// Where each of the header's 32 channels goes. When disabled settings lie between
// enabled ones, an enabled file channel still gets the next column in file order and
// its own pan table byte, and packed data for a channel without a column is dropped
// rather than landing in another channel's column.
struct ChannelColumns {
  std::array<std::uint8_t, 32> column_of_file_channel = all_without_column();
  std::array<std::uint8_t, 32> file_channel_of_column{};
};

struct Song {
  SongVariables vars;
  ChannelSideTable channel_sides{};
  ChannelColumns columns{};
};

}  // namespace intro
