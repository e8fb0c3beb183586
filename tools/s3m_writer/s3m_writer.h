// Builds Scream Tracker 3 modules (S3M) in code, byte for byte, so tests, benchmarks,
// the fuzz corpus and the song builder never need binary fixtures. Every field of the
// format can be set, including values a well-formed file would never hold: counts that
// disagree with the tables, parapointers that point anywhere, raw packed pattern bytes.
//
// File layout written (every parapointer target on a 16-byte boundary):
//   0x00 header (0x60 bytes), orders, instrument parapointers, pattern parapointers,
//   the default pan table (when given), then the instrument headers (0x50 bytes each),
//   the packed patterns, and last the sample data (24-bit parapointers reach far).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace s3m_writer {

// --- Little-endian writers at explicit offsets (the buffer grows when needed). -------
void put_u8(std::vector<std::uint8_t>& out, std::size_t offset, std::uint8_t value);
void put_u16(std::vector<std::uint8_t>& out, std::size_t offset, std::uint16_t value);
void put_u32(std::vector<std::uint8_t>& out, std::size_t offset, std::uint32_t value);
// Writes up to `width` bytes of `text`, padding the rest with NUL bytes.
void put_text(std::vector<std::uint8_t>& out, std::size_t offset, const std::string& text, std::size_t width);

// --- Values of the format. -----------------------------------------------------------
inline constexpr std::uint8_t file_type_s3m = 16;
inline constexpr std::uint16_t tracker_version_st320 = 0x1320;
inline constexpr std::uint16_t sample_format_signed = 1;
inline constexpr std::uint16_t sample_format_unsigned = 2;
inline constexpr std::uint8_t master_volume_stereo = 0x80;  // bit 7 of the master volume
inline constexpr std::uint8_t default_pan_marker = 0xFC;    // "a pan table follows"
inline constexpr std::uint8_t pan_table_entry_valid = 0x20;  // bit 5 of a pan table byte
inline constexpr std::uint8_t channel_disabled = 0xFF;
inline constexpr std::uint8_t order_skip = 0xFE;  // "+++" marker in the order list
inline constexpr std::uint8_t order_end = 0xFF;   // "---" end of song
inline constexpr std::uint8_t note_cut = 0xFE;
inline constexpr std::uint8_t note_empty = 0xFF;

// A note byte as the file holds it: octave in the high nibble, semitone (0 = C) low.
constexpr std::uint8_t note(int octave, int semitone) {
  return static_cast<std::uint8_t>(((octave & 0x0F) << 4) | (semitone & 0x0F));
}
// A command byte from its letter: 'A' is 1, 'Z' is 26.
constexpr std::uint8_t command(char letter) { return static_cast<std::uint8_t>(letter - 'A' + 1); }

enum class InstrumentType : std::uint8_t {
  empty = 0,
  sampled = 1,
  adlib_melody = 2,
  adlib_bass_drum = 3,
  adlib_snare = 4,
  adlib_tom = 5,
  adlib_cymbal = 6,
  adlib_hihat = 7,
};

// Bits of the sample flags byte.
inline constexpr std::uint8_t sample_loops = 0x01;
inline constexpr std::uint8_t sample_stereo = 0x02;
inline constexpr std::uint8_t sample_16bit = 0x04;

struct Instrument {
  // Any byte may be stored, not only the named types.
  std::uint8_t type = static_cast<std::uint8_t>(InstrumentType::sampled);
  std::string file_name;  // 12 bytes at 0x01
  std::string name;       // 28 bytes at 0x30
  // Sample bytes exactly as they go into the file (for a 16-bit or stereo sample, all
  // of its bytes). Written only for sampled instruments.
  std::vector<std::uint8_t> data;
  // The length field counts sample frames; by default data.size() divided by the
  // bytes per frame of the flags. Set it to store any other value.
  std::optional<std::uint32_t> length;
  std::uint32_t loop_begin = 0;
  std::uint32_t loop_end = 0;
  std::uint8_t volume = 64;
  std::uint8_t packing = 0;  // 0: unpacked; 1: the (never used) DP30ADPCM packing
  std::uint8_t flags = 0;    // sample_loops | sample_stereo | sample_16bit
  std::uint32_t c2_speed = 8363;
  // The 24-bit sample parapointer; by default where the writer puts the data.
  std::optional<std::uint32_t> sample_parapointer;
  // The twelve OPL register bytes of an AdLib instrument (stored at 0x10).
  std::array<std::uint8_t, 12> adlib_registers{};
  // The header signature at 0x4C; by default "SCRS" for sampled, "SCRI" for AdLib
  // instruments and nothing (zeros) for an empty one.
  std::optional<std::string> signature;
};

// One entry of a packed row. The note-and-instrument pair is written when either is
// set (the other then as "no note" 0xFF or instrument 0). Build one with cell(channel)
// and the chained setters: cell(0).with_note(note(4, 0), 1).with_volume(32).
struct Cell {
  std::uint8_t channel = 0;  // 0-31
  std::optional<std::uint8_t> note = std::nullopt;
  std::optional<std::uint8_t> instrument = std::nullopt;
  std::optional<std::uint8_t> volume = std::nullopt;
  std::optional<std::uint8_t> command = std::nullopt;  // with info; see command('A')
  std::uint8_t info = 0;

  Cell with_note(std::uint8_t note_byte, std::uint8_t instrument_number) const {
    Cell c = *this;
    c.note = note_byte;
    c.instrument = instrument_number;
    return c;
  }
  Cell with_note_only(std::uint8_t note_byte) const {
    Cell c = *this;
    c.note = note_byte;
    return c;
  }
  Cell with_instrument_only(std::uint8_t instrument_number) const {
    Cell c = *this;
    c.instrument = instrument_number;
    return c;
  }
  Cell with_volume(std::uint8_t value) const {
    Cell c = *this;
    c.volume = value;
    return c;
  }
  Cell with_effect(std::uint8_t command_byte, std::uint8_t info_byte) const {
    Cell c = *this;
    c.command = command_byte;
    c.info = info_byte;
    return c;
  }
};

inline Cell cell(std::uint8_t channel) {
  Cell c;
  c.channel = channel;
  return c;
}

struct Pattern {
  // Rows in order, each a list of cell entries. Rows past the list are written empty
  // up to 64 rows; more than 64 rows are written as given.
  std::vector<std::vector<Cell>> rows;
  // Packed bytes after the length word, used instead of `rows` when set.
  std::optional<std::vector<std::uint8_t>> raw_packed;
  // The packed length word; by default the true length, the word itself included.
  std::optional<std::uint16_t> packed_length;
  // Not written at all: its parapointer is 0 (unless overridden).
  bool omitted = false;
};

// Channels 0-3 enabled (left, right, right, left), the other 28 disabled.
constexpr std::array<std::uint8_t, 32> default_channel_settings() {
  std::array<std::uint8_t, 32> settings{};
  for (auto& s : settings) s = channel_disabled;
  settings[0] = 0;
  settings[1] = 8;
  settings[2] = 9;
  settings[3] = 1;
  return settings;
}

struct Module {
  std::string title;  // 28 bytes at 0x00
  std::uint8_t end_of_text = 0x1A;
  std::uint8_t type = file_type_s3m;
  // Counts in the header; by default the sizes of the lists below. The tables written
  // always follow the lists, so an override makes header and tables disagree.
  std::optional<std::uint16_t> order_count;
  std::optional<std::uint16_t> instrument_count;
  std::optional<std::uint16_t> pattern_count;
  std::uint16_t song_flags = 0;
  std::uint16_t tracker_version = tracker_version_st320;
  std::uint16_t sample_format = sample_format_unsigned;
  std::string signature = "SCRM";
  std::uint8_t global_volume = 64;
  std::uint8_t speed = 6;
  std::uint8_t tempo = 125;
  std::uint8_t master_volume = 0x30 | master_volume_stereo;
  std::uint8_t ultraclick = 16;
  // The default-pan marker; by default 0xFC when a pan table is given, else 0.
  std::optional<std::uint8_t> default_pan;
  std::uint16_t special = 0;
  // Per channel: 0-7 left, 8-15 right, bit 7 disabled.
  std::array<std::uint8_t, 32> channel_settings = default_channel_settings();
  std::vector<std::uint8_t> orders;
  std::vector<Instrument> instruments;
  std::vector<Pattern> patterns;
  // Written after the parapointer tables, with the 0xFC marker, when set.
  std::optional<std::array<std::uint8_t, 32>> pan_table;
  // Parapointers stored instead of the true ones, entry by entry (nullopt: the true one).
  std::vector<std::optional<std::uint16_t>> instrument_parapointers;
  std::vector<std::optional<std::uint16_t>> pattern_parapointers;
};

// Where the writer put things, for tests that cut or patch a file.
struct Layout {
  std::size_t instrument_parapointer_table = 0;  // file offset of the first entry
  std::size_t pattern_parapointer_table = 0;
  std::size_t pan_table = 0;                     // 0 when none was written
  std::vector<std::size_t> instrument_headers;   // file offsets
  std::vector<std::size_t> patterns;             // 0 for omitted patterns
  std::vector<std::size_t> samples;              // 0 for instruments without data
  std::size_t file_size = 0;
};

// The packed form of a pattern: the length word, then the packed bytes.
std::vector<std::uint8_t> pack_pattern(const Pattern& pattern);

std::vector<std::uint8_t> write_module(const Module& module, Layout* layout = nullptr);

// A small well-formed module: 4 channels, two orders (0, 1) and an end marker, one
// unsigned looping sample, two patterns with a few notes and effects.
Module example_module();

}  // namespace s3m_writer
