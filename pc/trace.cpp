/*
 * Formats machine events as text straight into a shared buffer. An event method reserves room,
 * moves a write pointer through the put helpers, which check no bounds, and commits the end; until
 * that commit the line does not count as buffered. Bytes reach the sink when room runs short, on
 * flush, or at destruction.
 */
#include "pc/trace.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {

// Digits come out lowest first and are copied back in reverse. Twenty places hold the largest
// 64-bit value, and the do-while makes zero print as one digit.
char* put_u64(char* p, std::uint64_t v) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *p++ = digits[--n];
  return p;
}

// Pads with zeros and drops digits above `width`: port 0x3C8 at width 4 gives 03c8.
char* put_hex(char* p, std::uint32_t v, int width) {
  static constexpr char hex[] = "0123456789abcdef";
  for (int i = width - 1; i >= 0; --i) *p++ = hex[(v >> (4 * i)) & 0xF];
  return p;
}

char* put_str(char* p, std::string_view s) {
  for (char c : s) *p++ = c;
  return p;
}

}  // namespace

void Trace::out8(TimePs t, std::uint16_t port, std::uint8_t value) {
  char* p = put_u64(reserve(), static_cast<std::uint64_t>(ps_to_us(t)));
  p = put_str(p, " out8 ");
  p = put_hex(p, port, 4);
  *p++ = ' ';
  p = put_hex(p, value, 2);
  *p++ = '\n';
  commit(p);
}

void Trace::out16(TimePs t, std::uint16_t port, std::uint16_t value) {
  char* p = put_u64(reserve(), static_cast<std::uint64_t>(ps_to_us(t)));
  p = put_str(p, " out16 ");
  p = put_hex(p, port, 4);
  *p++ = ' ';
  p = put_hex(p, value, 4);
  *p++ = '\n';
  commit(p);
}

// with_reads() is not consulted here, so a caller that wants reads left out has to test it first.
void Trace::in8(TimePs t, std::uint16_t port, std::uint8_t value) {
  char* p = put_u64(reserve(), static_cast<std::uint64_t>(ps_to_us(t)));
  p = put_str(p, " in8 ");
  p = put_hex(p, port, 4);
  *p++ = ' ';
  p = put_hex(p, value, 2);
  *p++ = '\n';
  commit(p);
}

void Trace::service(TimePs t, std::uint8_t vector, const TraceRegisters& r, std::string_view quoted) {
  char* p = put_u64(reserve(), static_cast<std::uint64_t>(ps_to_us(t)));
  p = put_str(p, " int ");
  p = put_hex(p, vector, 2);
  for (std::uint16_t reg : {r.ax, r.bx, r.cx, r.dx}) {
    *p++ = ' ';
    p = put_hex(p, reg, 4);
  }
  if (!quoted.empty()) {
    p = put_str(p, " \"");
    // A name is the program's to choose, of any length: it goes on in pieces.
    while (!quoted.empty()) {
      // Two bytes stay free for the closing quote and the newline.
      const std::size_t room = buffer_.size() - static_cast<std::size_t>(p - buffer_.data()) - 2;
      const std::size_t n = std::min(room, quoted.size());
      std::memcpy(p, quoted.data(), n);
      p += n;
      quoted.remove_prefix(n);
      if (!quoted.empty()) {
        // flush writes only what is committed, so the partial line is committed first; writing
        // then resumes at the buffer's start.
        commit(p);
        flush();
        p = buffer_.data();
      }
    }
    *p++ = '"';
  }
  *p++ = '\n';
  commit(p);
}

void Trace::irq(TimePs t, unsigned line_number) {
  char* p = put_u64(reserve(), static_cast<std::uint64_t>(ps_to_us(t)));
  p = put_str(p, " irq ");
  p = put_u64(p, line_number);
  *p++ = '\n';
  commit(p);
}

void Trace::frame(TimePs t, std::uint64_t picture, std::uint32_t crc) {
  char* p = put_u64(reserve(), static_cast<std::uint64_t>(ps_to_us(t)));
  p = put_str(p, " frame ");
  p = put_u64(p, picture);
  *p++ = ' ';
  p = put_hex(p, crc, 8);
  *p++ = '\n';
  commit(p);
}

void Trace::exit(TimePs t, int code) {
  char* p = put_u64(reserve(), static_cast<std::uint64_t>(ps_to_us(t)));
  p = put_str(p, " exit ");
  if (code < 0) *p++ = '-';
  // Negating after widening to unsigned gives the magnitude even for the lowest int, which has no
  // positive counterpart.
  p = put_u64(p, code < 0 ? 0 - static_cast<std::uint64_t>(code) : static_cast<std::uint64_t>(code));
  *p++ = '\n';
  commit(p);
}

void Trace::flush() {
  if (used_ == 0) return;
  out_.write({reinterpret_cast<const std::uint8_t*>(buffer_.data()), used_});
  used_ = 0;
}

}  // namespace pc
