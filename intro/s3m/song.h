// The module loader and the song's blocks: loading, the pieces a load is made of, and
// how the player reaches records kept in blocks. The song's records are in song_state.h.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>

#include "intro/dos/dos_services.h"
#include "intro/s3m/song_state.h"

namespace intro {

struct Program;

// Largest count whose table of 16-bit handles still fits one block_alloc request.
inline constexpr std::uint16_t max_table_entries = 0xFFFF / 2;

bool load_module(Program& p);
// The InstrumentRecord block of the instrument whose header starts at the file
// position, its sample uploaded to the card; nullopt for a kind that is not played.
std::optional<BlockHandle> load_instrument(Program& p);
// A block of 64 rows of channel_count cells from the packed pattern at the file
// position; make_empty_pattern builds one of empty cells without reading.
BlockHandle unpack_pattern(Program& p);
BlockHandle make_empty_pattern(Program& p);
// The file's note byte in the cell's note encoding.
std::uint8_t convert_note(std::uint8_t file_note);
// An S3M command and info as one word: internal effect code in the low byte, its
// parameter in the high byte; nullopt when the player has no such effect.
std::optional<std::uint16_t> translate_effect(std::uint8_t command, std::uint8_t info);
void free_module_memory(Program& p);

// Whether an order list entry names a pattern the song has: not a marker, and not a
// number beyond the pattern table (the loader does not check them, and such an entry
// must never reach past the table).
constexpr bool order_entry_names_pattern(const SongVariables& song, std::uint8_t entry) {
  return entry != order_skip_marker && entry != order_end_marker && entry < song.pattern_count;
}

// Records placed in blocks: created once where the block is allocated, then reached
// through the block's handle. The block must be large enough (checked in debug builds).
template <class T>
T* block_records(Program& p, BlockHandle block) {
  static_assert(std::is_trivially_copyable_v<T>);
  return reinterpret_cast<T*>(block_bytes(p, block).data());
}

}  // namespace intro
