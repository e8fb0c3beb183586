// The browser build's stand-in for zlib: Debian's emscripten has no zlib port and cannot
// fetch one, and the host code it shares needs only zlib's crc32 (the frame CRCs of the
// trace, the sound's CRC in fast mode). Same polynomial, same chaining, so the page
// reports the native run's values.
//
// The fast mode CRCs every picture (192 000 bytes each, thousands a run), so this is
// the slicing-by-16 form: sixteen bytes a step through sixteen tables, each step's lookups
// independent of one another, instead of one dependent lookup a byte.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

using uLong = unsigned long;
using uInt = unsigned int;
using Bytef = unsigned char;
#define Z_NULL nullptr

namespace web_crc32 {

// tables[0] is the classic byte table; tables[k][b] is the CRC of byte b followed by k
// zero bytes, which lets a step fold eight bytes at once.
inline constexpr std::array<std::array<std::uint32_t, 256>, 16> tables = [] {
  std::array<std::array<std::uint32_t, 256>, 16> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (std::size_t k = 1; k < 16; ++k)
    for (std::size_t i = 0; i < 256; ++i) t[k][i] = t[0][t[k - 1][i] & 0xFFu] ^ (t[k - 1][i] >> 8);
  return t;
}();

}  // namespace web_crc32

inline uLong crc32(uLong crc, const Bytef* bytes, uInt length) {
  using web_crc32::tables;
  if (bytes == nullptr) return 0;
  std::uint32_t c = static_cast<std::uint32_t>(crc) ^ 0xFFFFFFFFu;
  // WebAssembly is little-endian: the first byte is the low one of each word.
  for (; length >= 16; bytes += 16, length -= 16) {
    std::uint32_t w[4];
    std::memcpy(w, bytes, 16);
    w[0] ^= c;
    c = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const std::size_t t = 15 - 4 * i;
      c ^= tables[t][w[i] & 0xFFu] ^ tables[t - 1][(w[i] >> 8) & 0xFFu] ^ tables[t - 2][(w[i] >> 16) & 0xFFu] ^
           tables[t - 3][w[i] >> 24];
    }
  }
  for (; length > 0; ++bytes, --length) c = tables[0][(c ^ *bytes) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}
