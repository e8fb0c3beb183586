#include "pc/trace.h"

#include <cinttypes>

namespace pc {

namespace {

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
  char line[48];
  char* p = put_u64(line, static_cast<std::uint64_t>(ps_to_us(t)));
  p = put_str(p, " out8 ");
  p = put_hex(p, port, 4);
  *p++ = ' ';
  p = put_hex(p, value, 2);
  *p++ = '\n';
  std::fwrite(line, 1, static_cast<std::size_t>(p - line), out_);
}

void Trace::out16(TimePs t, std::uint16_t port, std::uint16_t value) {
  char line[48];
  char* p = put_u64(line, static_cast<std::uint64_t>(ps_to_us(t)));
  p = put_str(p, " out16 ");
  p = put_hex(p, port, 4);
  *p++ = ' ';
  p = put_hex(p, value, 4);
  *p++ = '\n';
  std::fwrite(line, 1, static_cast<std::size_t>(p - line), out_);
}

void Trace::in8(TimePs t, std::uint16_t port, std::uint8_t value) {
  char line[48];
  char* p = put_u64(line, static_cast<std::uint64_t>(ps_to_us(t)));
  p = put_str(p, " in8 ");
  p = put_hex(p, port, 4);
  *p++ = ' ';
  p = put_hex(p, value, 2);
  *p++ = '\n';
  std::fwrite(line, 1, static_cast<std::size_t>(p - line), out_);
}

void Trace::service(TimePs t, std::uint8_t vector, const TraceRegisters& r, std::string_view quoted) {
  char line[64];
  char* p = put_u64(line, static_cast<std::uint64_t>(ps_to_us(t)));
  p = put_str(p, " int ");
  p = put_hex(p, vector, 2);
  for (std::uint16_t reg : {r.ax, r.bx, r.cx, r.dx}) {
    *p++ = ' ';
    p = put_hex(p, reg, 4);
  }
  std::fwrite(line, 1, static_cast<std::size_t>(p - line), out_);
  if (!quoted.empty()) {
    std::fputs(" \"", out_);
    std::fwrite(quoted.data(), 1, quoted.size(), out_);
    std::fputc('"', out_);
  }
  std::fputc('\n', out_);
}

void Trace::irq(TimePs t, unsigned line_number) {
  std::fprintf(out_, "%" PRId64 " irq %u\n", ps_to_us(t), line_number);
}

void Trace::frame(TimePs t, std::uint64_t picture, std::uint32_t crc) {
  std::fprintf(out_, "%" PRId64 " frame %" PRIu64 " %08" PRIx32 "\n", ps_to_us(t), picture, crc);
}

void Trace::exit(TimePs t, int code) { std::fprintf(out_, "%" PRId64 " exit %d\n", ps_to_us(t), code); }

void Trace::flush() { std::fflush(out_); }

}  // namespace pc
