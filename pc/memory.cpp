/*
 * Keeps 640 KB of bytes and runs a DOS-style block allocator inside them. The arena is a chain: a
 * control block takes one 16-byte paragraph, its data follows, and the next control block comes
 * right after, up to top_segment. Block sizes and owners live only in those bytes, so operations
 * read the chain through read_mcb(), which rejects damaged headers. init_arena() must lay the
 * first block before anything is allocated. With guards on, calls that change the chain also bring
 * the sanitizer's poisoning up to date.
 */
#include "pc/memory.h"

#include <algorithm>
#include <array>

#if defined(__SANITIZE_ADDRESS__)
#define MOLK_MEMORY_GUARDS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MOLK_MEMORY_GUARDS 1
#endif
#endif
#if MOLK_MEMORY_GUARDS
#include <sanitizer/asan_interface.h>
#endif

namespace pc {

namespace {
constexpr std::uint8_t mcb_middle = 'M';
constexpr std::uint8_t mcb_last = 'Z';

void poison(const std::uint8_t* from, std::size_t size) {
#if MOLK_MEMORY_GUARDS
  ASAN_POISON_MEMORY_REGION(from, size);
#else
  static_cast<void>(from);
  static_cast<void>(size);
#endif
}

void unpoison(const std::uint8_t* from, std::size_t size) {
#if MOLK_MEMORY_GUARDS
  ASAN_UNPOISON_MEMORY_REGION(from, size);
#else
  static_cast<void>(from);
  static_cast<void>(size);
#endif
}
}  // namespace

ConventionalMemory::ConventionalMemory() {
  // DOS hands out blocks as it finds them; a fixed, non-zero fill makes code that
  // expects zeroed memory fail the same way every run. The fill repeats every 7 bytes,
  // so it is laid down as copies of one stretch of whole periods, never zeroed first:
  // byte by byte it was a visible part of every start-up.
  constexpr std::uint32_t period = 7;
  // Values run 0xA5, 0xB6 and so on to 0xFA, then 0x0B, as 0x10B is cut to a byte. The stretch is
  // 3584 bytes, so 182 whole copies and a last one of 3072 bytes fill the 640 KB.
  std::array<std::uint8_t, period * 512> stretch{};
  for (std::uint32_t i = 0; i < stretch.size(); ++i) stretch[i] = static_cast<std::uint8_t>(0xA5 + (i % period) * 0x11);
  bytes_.reserve(size_bytes);
  while (bytes_.size() < size_bytes) {
    const std::size_t n = std::min<std::size_t>(stretch.size(), size_bytes - bytes_.size());
    bytes_.insert(bytes_.end(), stretch.begin(), stretch.begin() + static_cast<std::ptrdiff_t>(n));
  }
}

// Checks a header before a caller relies on it: a known signature, an end no further than
// top_segment, and the last mark exactly when the block ends there. Callers stepping by 1 +
// paragraphs therefore stay within the arena and move upwards, so their walks end.
std::optional<ConventionalMemory::Mcb> ConventionalMemory::read_mcb(std::uint16_t segment) const {
  const std::uint32_t at = static_cast<std::uint32_t>(segment) * 16;
  if (segment < first_mcb_ || segment >= top_segment) return std::nullopt;
  // DOS itself may read a control block, however the program's guards are set.
  if (guarded_) unpoison(bytes_.data() + at, 16);
  const std::uint8_t sig = bytes_[at];
  Mcb m{};
  m.segment = segment;
  m.last = sig == mcb_last;
  m.owner = static_cast<std::uint16_t>(bytes_[at + 1] | (bytes_[at + 2] << 8));
  m.paragraphs = static_cast<std::uint16_t>(bytes_[at + 3] | (bytes_[at + 4] << 8));
  // The header goes back under guard before the checks, so the early returns below leave it
  // poisoned too.
  if (guarded_) poison(bytes_.data() + at, 16);
  if (sig != mcb_middle && sig != mcb_last) return std::nullopt;
  if (static_cast<std::uint32_t>(segment) + 1 + m.paragraphs > top_segment) return std::nullopt;
  if (m.last != (static_cast<std::uint32_t>(segment) + 1 + m.paragraphs == top_segment)) return std::nullopt;
  return m;
}

void ConventionalMemory::write_mcb(const Mcb& m) {
  const std::uint32_t at = static_cast<std::uint32_t>(m.segment) * 16;
  if (guarded_) unpoison(bytes_.data() + at, 16);
  bytes_[at] = m.last ? mcb_last : mcb_middle;
  bytes_[at + 1] = static_cast<std::uint8_t>(m.owner & 0xFF);
  bytes_[at + 2] = static_cast<std::uint8_t>(m.owner >> 8);
  bytes_[at + 3] = static_cast<std::uint8_t>(m.paragraphs & 0xFF);
  bytes_[at + 4] = static_cast<std::uint8_t>(m.paragraphs >> 8);
  if (guarded_) poison(bytes_.data() + at, 16);
}

void ConventionalMemory::init_arena(std::uint16_t first_mcb_segment) {
  first_mcb_ = first_mcb_segment;
  // The header's own paragraph is not counted: with the first one at 0x1000 the block has 0xA000 -
  // 0x1000 - 1 = 0x8FFF paragraphs.
  write_mcb({first_mcb_segment, true, 0, static_cast<std::uint16_t>(top_segment - first_mcb_segment - 1)});
  if (guarded_) refresh_guards();
}

bool ConventionalMemory::chain_intact() const {
  for (std::uint16_t seg = first_mcb_;;) {
    const auto m = read_mcb(seg);
    if (!m) return false;
    if (m->last) return true;
    seg = static_cast<std::uint16_t>(seg + 1 + m->paragraphs);
  }
}

void ConventionalMemory::set_guarded(bool guarded) {
  if (guarded == guarded_) return;
  guarded_ = guarded;
  if (guarded_) {
    refresh_guards();
  } else {
    // Turning guards off must leave the whole array reachable, whatever state the chain is in.
    unpoison(bytes_.data(), bytes_.size());
  }
}

void ConventionalMemory::refresh_guards() {
  const std::uint32_t arena = static_cast<std::uint32_t>(first_mcb_) * 16;
  // Everything from the first control block on is poisoned unless a block owns it; a
  // broken chain leaves the rest poisoned, so nothing can be reached through it.
  poison(bytes_.data() + arena, size_bytes - arena);
  for (std::uint16_t seg = first_mcb_;;) {
    const auto m = read_mcb(seg);
    if (!m) return;
    if (m->owner != 0)
      unpoison(bytes_.data() + (static_cast<std::uint32_t>(seg) + 1) * 16, static_cast<std::size_t>(m->paragraphs) * 16);
    if (m->last) return;
    seg = static_cast<std::uint16_t>(seg + 1 + m->paragraphs);
  }
}

bool ConventionalMemory::coalesce() {
  std::uint16_t seg = first_mcb_;
  for (;;) {
    auto m = read_mcb(seg);
    if (!m) return false;
    if (m->last) return true;
    const auto next_seg = static_cast<std::uint16_t>(seg + 1 + m->paragraphs);
    auto next = read_mcb(next_seg);
    if (!next) return false;
    if (m->owner == 0 && next->owner == 0) {
      // The swallowed header's paragraph joins the block: free blocks of 10 and 20 become one of
      // 31.
      m->paragraphs = static_cast<std::uint16_t>(m->paragraphs + 1 + next->paragraphs);
      m->last = next->last;
      write_mcb(*m);
      continue;  // look at the same block again
    }
    seg = next_seg;
  }
}

// Brings the guards up to date with the chain however an arena call returns.
struct ConventionalMemory::GuardRefresh {
  ConventionalMemory& memory;
  ~GuardRefresh() {
    if (memory.guarded_) memory.refresh_guards();
  }
};

MemoryResult ConventionalMemory::allocate(std::uint16_t paragraphs, std::uint16_t owner_psp) {
  const GuardRefresh refresh{*this};
  if (!coalesce()) return {DosError::arena_trashed, 0, 0};
  std::uint16_t largest = 0;
  for (std::uint16_t seg = first_mcb_;;) {
    // coalesce() has just walked the chain to its end, so each read here yields a block.
    const Mcb m = *read_mcb(seg);
    if (m.owner == 0) {
      largest = std::max(largest, m.paragraphs);
      if (m.paragraphs >= paragraphs) {  // first fit, the DOS default strategy
        Mcb taken = m;
        taken.owner = owner_psp;
        if (m.paragraphs > paragraphs) {
          taken.paragraphs = paragraphs;
          taken.last = false;
          // The rest gets a header of its own, taken from the free space: 40 wanted out of 100 at
          // 0x1000 gives data at 0x1001 and a free block of 59 at 0x1029. A block just one
          // paragraph too large leaves a free block of size 0.
          write_mcb({static_cast<std::uint16_t>(seg + 1 + paragraphs), m.last, 0,
                     static_cast<std::uint16_t>(m.paragraphs - paragraphs - 1)});
        }
        write_mcb(taken);
        return {DosError::none, static_cast<std::uint16_t>(seg + 1), 0};
      }
    }
    if (m.last) break;
    seg = static_cast<std::uint16_t>(seg + 1 + m.paragraphs);
  }
  // The largest free block goes back with the error, so the caller can ask again for that much.
  return {DosError::insufficient_memory, 0, largest};
}

MemoryResult ConventionalMemory::free(std::uint16_t segment) {
  const GuardRefresh refresh{*this};
  // For segment 0 the subtraction wraps to 0xFFFF, which read_mcb() refuses.
  auto m = read_mcb(static_cast<std::uint16_t>(segment - 1));
  if (!m) return {DosError::invalid_block, 0, 0};
  // Only the owner is cleared; joining with free neighbours waits for a later allocate() or
  // resize().
  m->owner = 0;
  write_mcb(*m);
  return {};
}

// Works in place, so the data does not move. When growth falls short, the block keeps the free
// space it took in and the result tells how large it has become.
MemoryResult ConventionalMemory::resize(std::uint16_t segment, std::uint16_t paragraphs) {
  const GuardRefresh refresh{*this};
  auto m = read_mcb(static_cast<std::uint16_t>(segment - 1));
  if (!m) return {DosError::invalid_block, 0, 0};
  // Growing takes free blocks that follow.
  while (m->paragraphs < paragraphs && !m->last) {
    const auto next_seg = static_cast<std::uint16_t>(m->segment + 1 + m->paragraphs);
    auto next = read_mcb(next_seg);
    if (!next) return {DosError::arena_trashed, 0, 0};
    if (next->owner != 0) break;
    m->paragraphs = static_cast<std::uint16_t>(m->paragraphs + 1 + next->paragraphs);
    m->last = next->last;
    write_mcb(*m);
  }
  if (m->paragraphs < paragraphs) return {DosError::insufficient_memory, 0, m->paragraphs};
  if (m->paragraphs > paragraphs) {
    // Takes over the last mark before it is cleared below. Shrinking 100 to 40 leaves 59 free, as
    // one paragraph goes to the new header.
    const Mcb rest{static_cast<std::uint16_t>(m->segment + 1 + paragraphs), m->last, 0,
                   static_cast<std::uint16_t>(m->paragraphs - paragraphs - 1)};
    m->paragraphs = paragraphs;
    m->last = false;
    write_mcb(*m);
    write_mcb(rest);
  }
  return {};
}

std::span<std::uint8_t> ConventionalMemory::block(std::uint16_t segment) {
  const auto paragraphs = block_paragraphs(segment);
  if (!paragraphs) return {};
  return std::span<std::uint8_t>(bytes_).subspan(static_cast<std::uint32_t>(segment) * 16,
                                                 static_cast<std::uint32_t>(*paragraphs) * 16);
}

std::optional<std::uint16_t> ConventionalMemory::block_paragraphs(std::uint16_t segment) const {
  if (segment == 0) return std::nullopt;
  auto m = read_mcb(static_cast<std::uint16_t>(segment - 1));
  if (!m || m->owner == 0) return std::nullopt;
  return m->paragraphs;
}

std::uint16_t ConventionalMemory::free_paragraphs() const {
  std::uint32_t total = 0;
  for (std::uint16_t seg = first_mcb_;;) {
    auto m = read_mcb(seg);
    if (!m) break;
    // Headers are not counted, and the sum may be spread over several blocks, so one request for
    // all of it can still fail. A damaged chain ends the count early.
    if (m->owner == 0) total += m->paragraphs;
    if (m->last) break;
    seg = static_cast<std::uint16_t>(seg + 1 + m->paragraphs);
  }
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(total, 0xFFFF));
}

}  // namespace pc
