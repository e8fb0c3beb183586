// Conventional memory (640 KB of real bytes) and the DOS memory arena kept in it.
// Blocks are chained by real memory control blocks in the paragraph before each block,
// as DOS keeps them, so a program that writes past the end of its block damages the
// chain and the next allocation call fails with error 7, as it would under DOS.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/types.h"

namespace pc {

// DOS error numbers and the memory services' result are the program's own view of DOS.
using DosError = platform::DosError;
using MemoryResult = platform::MemoryResult;

class ConventionalMemory {
 public:
  static constexpr std::uint32_t size_bytes = 640 * 1024;
  static constexpr std::uint16_t top_segment = 0xA000;  // first paragraph past the arena

  ConventionalMemory();

  std::span<std::uint8_t> bytes() { return bytes_; }
  std::span<std::uint8_t> at(std::uint16_t segment, std::uint32_t size) {
    const std::uint32_t first = static_cast<std::uint32_t>(segment) * 16;
    if (first >= size_bytes) return {};
    return std::span<std::uint8_t>(bytes_).subspan(first, std::min(size, size_bytes - first));
  }

  // Lays out the arena with one block owned by nobody that spans [first, top).
  void init_arena(std::uint16_t first_mcb_segment);

  MemoryResult allocate(std::uint16_t paragraphs, std::uint16_t owner_psp);
  MemoryResult free(std::uint16_t segment);
  MemoryResult resize(std::uint16_t segment, std::uint16_t paragraphs);

  // The data of a block as its control block sizes it; empty if `segment` is no block.
  std::span<std::uint8_t> block(std::uint16_t segment);
  std::optional<std::uint16_t> block_paragraphs(std::uint16_t segment) const;
  std::uint16_t free_paragraphs() const;

  // Whether the chain of control blocks runs unbroken from the first to the last.
  bool chain_intact() const;

  // In a build with AddressSanitizer: every control block and every free block is kept
  // poisoned, so an access past the end of a block is reported where it happens, not
  // when DOS next walks the chain. Blocks are slices of one array, which the sanitizer
  // cannot see apart otherwise. Switch it off before touching the arena directly (a
  // refill, a boot); elsewhere it does nothing.
  void set_guarded(bool guarded);

 private:
  struct Mcb {
    std::uint16_t segment;  // of the control block itself
    bool last;
    std::uint16_t owner;
    std::uint16_t paragraphs;
  };
  std::optional<Mcb> read_mcb(std::uint16_t segment) const;
  void write_mcb(const Mcb& m);
  // Merges every run of free blocks, as DOS does while it searches; false if the chain is broken.
  bool coalesce();
  // Poisons the control blocks and free blocks of the chain and unpoisons owned blocks.
  void refresh_guards();
  struct GuardRefresh;

  std::vector<std::uint8_t> bytes_;
  std::uint16_t first_mcb_ = 0;
  bool guarded_ = false;
};

}  // namespace pc
