/*
 * Wraps the DOS calls of `p.machine` so that callers get plain values: a result that reports an
 * error goes to `terminate`, which does not return, so the code after each check can rely on
 * success. The typed reads and the block read share one exact-count helper and differ only in the
 * exit code they pass for a DOS error.
 */
#include "intro/dos/dos_services.h"

#include <array>

#include "intro/program.h"

namespace intro {

namespace {

// Reads exactly `count` bytes or ends the program with `exit_code`, or with the DOS
// error code when `exit_code` is 0.
void read_exactly(Program& p, FileHandle handle, std::span<std::uint8_t> buffer, std::uint16_t count,
                  std::uint8_t exit_code) {
  // `buffer` must hold at least `count` bytes, as `first` requires.
  const platform::FileResult r = p.machine.dos_read(handle, buffer.first(count));
  if (!r.ok()) terminate(p, exit_code ? exit_code : static_cast<std::uint8_t>(r.error));
  // DOS reports a read cut off by the end of the file as a success with a smaller count, so the
  // error check alone would let it through.
  if (r.value != count) terminate(p, exit_failed_block_read);
}

}  // namespace

void terminate(Program& p, std::uint8_t exit_code) { p.machine.dos_terminate(exit_code); }

FileHandle file_open(Program& p, std::string_view name) {
  const platform::FileResult r = p.machine.dos_open(name, 0);
  if (!r.ok()) terminate(p, static_cast<std::uint8_t>(r.error));
  return static_cast<FileHandle>(r.value);
}

void file_read_block(Program& p, FileHandle handle, std::span<std::uint8_t> buffer, std::uint16_t count) {
  read_exactly(p, handle, buffer, count, exit_failed_block_read);
}

void file_seek(Program& p, FileHandle handle, std::uint32_t position) {
  const platform::FileResult r = p.machine.dos_seek(handle, position, 0);
  if (!r.ok()) terminate(p, static_cast<std::uint8_t>(r.error));
}

std::uint8_t file_read_u8(Program& p, FileHandle handle) {
  std::array<std::uint8_t, 1> b{};
  read_exactly(p, handle, b, 1, 0);
  return b[0];
}

std::uint16_t file_read_u16(Program& p, FileHandle handle) {
  std::array<std::uint8_t, 2> b{};
  read_exactly(p, handle, b, 2, 0);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t file_read_u32(Program& p, FileHandle handle) {
  std::array<std::uint8_t, 4> b{};
  read_exactly(p, handle, b, 4, 0);
  // Low byte first: 78 56 34 12 gives 0x12345678. Widening before the shift keeps a top byte of
  // 0x80 or more out of the sign bit of an int.
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

platform::InterruptVector get_interrupt_vector(Program& p, std::uint8_t number) { return p.machine.dos_get_vector(number); }

void set_interrupt_vector(Program& p, std::uint8_t number, platform::InterruptVector handler) {
  p.machine.dos_set_vector(number, handler);
}

BlockHandle block_alloc(Program& p, std::uint16_t size_bytes) {
  // Always one paragraph beyond the whole ones: 0 bytes takes 1, 32 takes 3, and 65535 takes 4096,
  // which still fits 16 bits.
  const auto paragraphs = static_cast<std::uint16_t>(size_bytes / 16 + 1);
  const platform::MemoryResult r = p.machine.dos_allocate(paragraphs);
  if (!r.ok()) terminate(p, exit_failed_memory);
  return r.segment;
}

void block_free(Program& p, BlockHandle block) {
  if (!p.machine.dos_free_block(block).ok()) terminate(p, exit_failed_memory);
}

std::span<std::uint8_t> block_bytes(Program& p, BlockHandle block) { return p.machine.block(block); }

}  // namespace intro
