// Loading "MOLK20.S3M" into the song in memory, and giving its blocks back at the end.
//
// S3M header, offsets from the start of the file (words little-endian):
//   0x00 title (28)      0x1C 0x1A        0x1D type (16)       0x1E reserved (2)
//   0x20 order count     0x22 instrument count                 0x24 pattern count
//   0x26 song flags      0x28 tracker version                  0x2A sample format (1 signed, 2 unsigned)
//   0x2C "SCRM"          0x30 global volume   0x31 speed   0x32 tempo   0x33 master volume (bit 7 stereo)
//   0x34 ultraclick, default-pan marker, reserved, special     0x40 channel settings (32)
//   0x60 orders, then a word per instrument and per pattern (parapointers: position / 16),
//   then, in files that carry one, the default pan table (a byte per channel).
#include <cstring>
#include <memory>

#include "intro/player/channel_state.h"
#include "intro/program.h"
#include "intro/runstate/shared_access.h"
#include "intro/s3m/song.h"

namespace intro {

namespace {

constexpr std::uint8_t s3m_file_type = 16;
constexpr std::uint16_t sample_format_signed = 1;
constexpr std::uint16_t sample_format_unsigned = 2;
constexpr std::uint32_t header_global_volume = 0x30;
constexpr std::uint32_t header_channel_settings = 0x40;
constexpr std::uint32_t header_orders = 0x60;
constexpr std::uint8_t master_volume_stereo = 0x80;
constexpr std::uint8_t channel_setting_disabled = 0x80;
constexpr std::uint8_t first_right_setting = 8;
constexpr std::uint8_t first_unsupported_setting = 16;
constexpr std::uint8_t side_left = 0;
constexpr std::uint8_t side_right = 15;
constexpr std::uint8_t pan_byte_valid = 0x20;
constexpr std::uint8_t pan_middle = 7;
constexpr std::uint8_t pan_stereo_left = 3;
constexpr std::uint8_t pan_stereo_right = 12;
constexpr std::uint8_t full_channel_volume = 64;

// Reads the 32 channel settings into the side table and the column map; false for a
// setting the card driver has no use for (16 to 127) or when no channel is enabled.
bool read_channel_settings(Program& p) {
  SongVariables& v = p.song.vars;
  file_seek(p, v.module_file, header_channel_settings);
  v.channel_count = 32;
  std::uint8_t columns = 0;
  for (std::uint8_t file_channel = 0; file_channel < 32; ++file_channel) {
    const std::uint8_t setting = file_read_u8(p, v.module_file);
    if (setting & channel_setting_disabled) {
      --v.channel_count;
      continue;
    }
    if (setting >= first_unsupported_setting) return false;
    p.song.channel_sides[columns] = {setting < first_right_setting ? side_left : side_right, columns};
    p.song.columns.column_of_file_channel[file_channel] = columns;
    p.song.columns.file_channel_of_column[columns] = file_channel;
    ++columns;
  }
  // Patterns and the channel array need at least one column.
  return v.channel_count > 0;
}

// Initial panning from the default pan table, read wherever such a table would begin,
// whether or not the header's marker says one is there. A column takes the byte at its
// own file channel's position, so the bytes are read up to the last enabled channel.
void create_channel_states(Program& p, std::uint32_t pan_table_position) {
  SongVariables& v = p.song.vars;
  file_seek(p, v.module_file, pan_table_position);
  const std::size_t records_bytes = std::size_t{v.channel_count} * sizeof(ChannelState);
  v.channel_states = block_alloc(p, static_cast<std::uint16_t>(records_bytes));
  std::span<std::uint8_t> bytes = block_bytes(p, v.channel_states);
  std::memset(bytes.data(), 0, records_bytes);
  ChannelState* states = block_records<ChannelState>(p, v.channel_states);
  for (std::size_t i = 0; i < v.channel_count; ++i) new (&states[i]) ChannelState{};

  const std::uint8_t last_file_channel = p.song.columns.file_channel_of_column[v.channel_count - 1];
  std::uint8_t column = 0;
  for (std::uint8_t file_channel = 0; file_channel <= last_file_channel; ++file_channel) {
    const std::uint8_t b = file_read_u8(p, v.module_file);
    if (p.song.columns.column_of_file_channel[file_channel] == no_column) continue;
    ChannelState& state = states[column];
    if (b & pan_byte_valid) {
      state.pan = b & 0x0F;
    } else if (!v.stereo) {
      state.pan = pan_middle;
    } else {
      state.pan = p.song.channel_sides[column].side == side_right ? pan_stereo_right : pan_stereo_left;
    }
    state.channel_volume = full_channel_volume;
    ++column;
  }
}

}  // namespace

bool load_module(Program& p) {
  SongVariables& v = p.song.vars;
  v.module_file = file_open(p, module_file_name);
  const FileHandle file = v.module_file;

  std::array<std::uint8_t, 28> title{};
  file_read_block(p, file, title, 28);
  file_read_u8(p, file);  // end-of-text marker
  if (file_read_u8(p, file) != s3m_file_type) return false;
  file_read_u16(p, file);  // reserved
  // Scream Tracker writes an even count, but other trackers write the true one, odd or
  // not, and their tables follow that many bytes. The player wants orders in pairs, so
  // an odd list gains an end marker in memory; the file's layout is left as it is.
  const std::uint16_t file_order_count = file_read_u16(p, file);
  if (file_order_count == 0 || file_order_count == 0xFFFF) return false;
  v.order_count = static_cast<std::uint16_t>((file_order_count + 1u) & ~1u);
  // Each table of handles must fit one 16-bit block request; never a wrapped size.
  v.instrument_count = file_read_u16(p, file);
  if (v.instrument_count == 0 || v.instrument_count > max_table_entries) return false;
  v.pattern_count = file_read_u16(p, file);
  if (v.pattern_count == 0 || v.pattern_count > max_table_entries) return false;
  file_read_u16(p, file);  // song flags
  file_read_u16(p, file);  // tracker version
  const std::uint16_t sample_format = file_read_u16(p, file);
  if (sample_format == sample_format_signed) {
    v.samples_signed = true;
  } else if (sample_format == sample_format_unsigned) {
    v.samples_signed = false;
  } else {
    return false;
  }

  file_seek(p, file, header_global_volume);
  v.global_volume = file_read_u8(p, file);
  v.speed = file_read_u8(p, file);
  v.tempo = file_read_u8(p, file);
  v.stereo = (file_read_u8(p, file) & master_volume_stereo) != 0;

  if (!read_channel_settings(p)) return false;

  v.order_list = block_alloc(p, v.order_count);
  const std::span<std::uint8_t> orders = block_bytes(p, v.order_list);
  file_read_block(p, file, orders, file_order_count);
  if (file_order_count != v.order_count) orders[file_order_count] = order_end_marker;

  // Every position after the orders follows the count the file was written with.
  const std::uint32_t instrument_pointers = header_orders + file_order_count;
  const std::uint32_t pattern_pointers = instrument_pointers + 2u * v.instrument_count;
  const std::uint32_t pan_table = pattern_pointers + 2u * v.pattern_count;

  v.instrument_table = block_alloc(p, static_cast<std::uint16_t>(2u * v.instrument_count));
  BlockHandle* instruments = block_records<BlockHandle>(p, v.instrument_table);
  std::uninitialized_value_construct_n(instruments, v.instrument_count);
  for (std::uint32_t k = 0; k < v.instrument_count; ++k) {
    file_seek(p, file, instrument_pointers + 2 * k);
    file_seek(p, file, std::uint32_t{file_read_u16(p, file)} * 16);
    const std::optional<BlockHandle> record = load_instrument(p);
    if (!record) return false;
    instruments[k] = *record;
  }

  v.pattern_table = block_alloc(p, static_cast<std::uint16_t>(2u * v.pattern_count));
  BlockHandle* patterns = block_records<BlockHandle>(p, v.pattern_table);
  std::uninitialized_value_construct_n(patterns, v.pattern_count);
  for (std::uint32_t k = 0; k < v.pattern_count; ++k) {
    file_seek(p, file, pattern_pointers + 2 * k);
    const std::uint16_t parapointer = file_read_u16(p, file);
    if (parapointer == 0) {
      patterns[k] = make_empty_pattern(p);
    } else {
      file_seek(p, file, std::uint32_t{parapointer} * 16);
      patterns[k] = unpack_pattern(p);
    }
  }

  create_channel_states(p, pan_table);
  return true;
}

void free_module_memory(Program& p) {
  if (read_sound_state(p) == sound_state_no_card) return;  // nothing was loaded
  SongVariables& v = p.song.vars;
  for (std::uint32_t k = 0; k < v.instrument_count; ++k) {
    block_free(p, block_records<BlockHandle>(p, v.instrument_table)[k]);
  }
  block_free(p, v.instrument_table);
  for (std::uint32_t k = 0; k < v.pattern_count; ++k) {
    block_free(p, block_records<BlockHandle>(p, v.pattern_table)[k]);
  }
  block_free(p, v.pattern_table);
  block_free(p, v.order_list);
  block_free(p, v.channel_states);
}

}  // namespace intro
