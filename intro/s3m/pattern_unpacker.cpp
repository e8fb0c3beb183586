// Packed S3M patterns unpacked into fixed 5-byte cells, so the timer interrupt reaches
// any cell by index. Packed layout: a length word (itself included), then per row the
// cell entries and a 0 byte ending the row. An entry is a byte w, channel in bits 0-4,
// followed by note and instrument (bit 5), volume (bit 6), command and info (bit 7).
#include <memory>

#include "intro/program.h"
#include "intro/s3m/song.h"

namespace intro {

namespace {

constexpr std::uint8_t entry_channel_mask = 0x1F;
constexpr std::uint8_t entry_has_note = 0x20;
constexpr std::uint8_t entry_has_volume = 0x40;
constexpr std::uint8_t entry_has_effect = 0x80;
constexpr std::uint8_t file_note_cut = 0xFE;
constexpr std::uint8_t file_note_none = 0xFF;

// A pattern block with every cell empty; the cells are created here, in the block.
BlockHandle new_pattern_block(Program& p) {
  const std::uint8_t channels = p.song.vars.channel_count;
  const BlockHandle block = block_alloc(p, static_cast<std::uint16_t>(channels * bytes_per_pattern_column));
  std::uninitialized_default_construct_n(block_records<PatternCell>(p, block),
                                         std::size_t{channels} * rows_per_pattern);
  return block;
}

}  // namespace

std::uint8_t convert_note(std::uint8_t file_note) {
  if (file_note == file_note_cut) return note_key_off;
  if (file_note == file_note_none) return note_none;
  const auto semitone = static_cast<std::uint8_t>(file_note & 0x0F);
  const auto octave = static_cast<std::uint8_t>((file_note >> 4) & 0x07);  // bit 7 plays no part
  return static_cast<std::uint8_t>(semitone << 4 | octave << 1);
}

BlockHandle make_empty_pattern(Program& p) { return new_pattern_block(p); }

BlockHandle unpack_pattern(Program& p) {
  const FileHandle file = p.song.vars.module_file;
  const std::uint8_t channels = p.song.vars.channel_count;
  const BlockHandle block = new_pattern_block(p);
  PatternCell* const cells = block_records<PatternCell>(p, block);

  // Malformed data is bounded: the pattern ends at its 64th end of row or when the
  // packed length runs out, whichever comes first; a field that would reach past the
  // length is not read. Rows never reached stay empty. Nothing is written outside
  // the block.
  std::int32_t remaining = std::int32_t{file_read_u16(p, file)} - 2;
  int row = 0;
  const auto take = [&](std::int32_t count) {
    if (remaining < count) return false;
    remaining -= count;
    return true;
  };
  while (take(1)) {
    const std::uint8_t w = file_read_u8(p, file);
    if (w == 0) {
      if (++row == rows_per_pattern) break;
      continue;
    }
    // Data for a channel without a column (disabled, or no setting) is read and dropped.
    PatternCell dropped;
    const std::uint8_t column = p.song.columns.column_of_file_channel[w & entry_channel_mask];
    PatternCell& cell = column == no_column ? dropped : cells[row * channels + column];
    if (w & entry_has_note) {
      if (!take(1)) break;
      cell.note = convert_note(file_read_u8(p, file));
      if (!take(1)) break;
      cell.instrument = file_read_u8(p, file);
    }
    if (w & entry_has_volume) {
      if (!take(1)) break;
      cell.volume = file_read_u8(p, file);
    }
    if (w & entry_has_effect) {
      if (!take(2)) break;
      const std::uint8_t command = file_read_u8(p, file);
      const std::uint8_t info = file_read_u8(p, file);
      if (const auto effect = translate_effect(command, info)) {
        cell.effect = static_cast<std::uint8_t>(*effect & 0xFF);
        cell.parameter = static_cast<std::uint8_t>(*effect >> 8);
      }
    }
  }
  return block;
}

}  // namespace intro
