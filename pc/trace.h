// The bus trace: one event per line, fields separated by single spaces, the virtual
// time in whole microseconds first. The format is the contract of every end-to-end
// check, so it is written here and nowhere else.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pc/console.h"
#include "pc/time.h"

namespace pc {

struct TraceRegisters {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};

class Trace {
 public:
  // Writes to `out`, which stays owned by the caller; reads are traced only if asked.
  Trace(OutputSink& out, bool with_reads) : out_(out), with_reads_(with_reads) {}
  ~Trace() { flush(); }
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  bool with_reads() const { return with_reads_; }

  void out8(TimePs t, std::uint16_t port, std::uint8_t value);
  void out16(TimePs t, std::uint16_t port, std::uint16_t value);
  void in8(TimePs t, std::uint16_t port, std::uint8_t value);
  // A BIOS or DOS service call; `quoted` (the file name of DOS 3Dh) follows in quotes.
  void service(TimePs t, std::uint8_t vector, const TraceRegisters& r, std::string_view quoted = {});
  void irq(TimePs t, unsigned line);
  void frame(TimePs t, std::uint64_t picture, std::uint32_t crc);
  void exit(TimePs t, int code);
  // Hands what is buffered to the sink.
  void flush();

 private:
  // The longest line: a service call with a DOS file name (at most 127 bytes).
  static constexpr std::size_t max_line = 256;
  // Room for the next line; a full buffer goes to the sink first.
  char* reserve() {
    if (used_ + max_line > buffer_.size()) flush();
    return buffer_.data() + used_;
  }
  void commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }

  OutputSink& out_;
  bool with_reads_;
  // Lines gather here and reach the sink in large writes: a run writes millions.
  std::array<char, 1 << 16> buffer_;
  std::size_t used_ = 0;
};

}  // namespace pc
