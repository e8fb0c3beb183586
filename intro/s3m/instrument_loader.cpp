// One S3M instrument header read into an InstrumentRecord, its sample copied from the
// file into card memory in chunks that fit one memory block.
//
// Instrument header, offsets from its start:
//   0x00 type (0 empty, 1 sampled, 2-7 AdLib)   0x01 DOS file name (12)
//   0x0D sample parapointer high byte           0x0E sample parapointer low word
//   0x10 length (32)   0x14 loop begin (32)     0x18 loop end (32)
//   0x1C volume        0x1D reserved            0x1E packing (0: none)
//   0x1F flags (bit 0 loop, 1 stereo, 2 16-bit) 0x20 C2 speed (32)
//   0x24 reserved, sample name, "SCRS"          0x50 end
#include <algorithm>
#include <array>
#include <memory>

#include "intro/gus/card.h"
#include "intro/program.h"
#include "intro/s3m/song.h"

namespace intro {

namespace {

constexpr std::uint8_t type_empty = 0;
constexpr std::uint8_t type_sampled = 1;
constexpr std::uint16_t dos_file_name_bytes = 12;
// One chunk fills a block of at most 65535 bytes, so a sample of 65536 bytes goes up
// as 65535 and 1.
constexpr std::uint32_t chunk_bytes = 0xFFFF;
// The card's sample memory. Only the low 20 bits of an address reach it, so a sample
// placed past the end would overwrite the first ones.
constexpr std::uint32_t card_memory_bytes = 1u << 20;

}  // namespace

std::optional<BlockHandle> load_instrument(Program& p) {
  const FileHandle file = p.song.vars.module_file;
  const BlockHandle block = block_alloc(p, sizeof(InstrumentRecord));
  // Every field defined, also those an empty instrument never sets.
  InstrumentRecord& record = *new (block_bytes(p, block).data()) InstrumentRecord{};

  const std::uint8_t type = file_read_u8(p, file);
  if (type == type_empty) {
    record.flags = 0;
    return block;
  }
  if (type != type_sampled) return std::nullopt;

  std::array<std::uint8_t, dos_file_name_bytes> file_name{};
  file_read_block(p, file, file_name, dos_file_name_bytes);
  const std::uint32_t parapointer_high = file_read_u8(p, file);
  const std::uint32_t parapointer_low = file_read_u16(p, file);
  const std::uint32_t sample_position = (parapointer_high << 16 | parapointer_low) * 16;
  const std::uint32_t length = file_read_u32(p, file);
  const std::uint32_t loop_begin = file_read_u32(p, file);
  const std::uint32_t loop_end = file_read_u32(p, file);
  record.volume = file_read_u8(p, file);
  file_read_u8(p, file);  // reserved
  if (file_read_u8(p, file) != 0) return std::nullopt;  // packed samples are not played
  const std::uint8_t flags = file_read_u8(p, file);
  record.flags = static_cast<std::uint8_t>(flags | instrument_in_card_memory);
  if (flags & instrument_16bit) return std::nullopt;
  record.c2_speed = file_read_u32(p, file);
  // Samples that do not fit the card together cannot play, and refusing here, before
  // any byte goes up, also bounds every load to one card's worth of upload (instruments
  // may all point at the same sample in the file).
  if (length > card_memory_bytes - p.card.dram_pointer) return std::nullopt;

  file_seek(p, file, sample_position);
  const BlockHandle staging = block_alloc(p, static_cast<std::uint16_t>(std::min(length, chunk_bytes)));
  const std::span<std::uint8_t> buffer = block_bytes(p, staging);
  // A stereo sample's first `length` bytes go up like a mono sample.
  const std::uint32_t start = p.card.dram_pointer;
  record.start = start;
  record.end = start + length - 1;
  record.loop_start = start + loop_begin;
  record.loop_end = start + loop_end;
  const SampleFormat format = p.song.vars.samples_signed ? SampleFormat::signed_8bit : SampleFormat::unsigned_8bit;
  for (std::uint32_t remaining = length; remaining > 0;) {
    const auto count = static_cast<std::uint16_t>(std::min(remaining, chunk_bytes));
    file_read_block(p, file, buffer, count);
    upload_samples(p, buffer, count, format);
    remaining -= count;
  }
  block_free(p, staging);
  return block;
}

}  // namespace intro
