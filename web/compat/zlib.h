// The browser build's stand-in for zlib: Debian's emscripten has no zlib port and cannot
// fetch one, and the host code it shares needs only zlib's crc32 (the frame CRCs of the
// trace, the sound's CRC in fast mode). Same polynomial, same chaining, so the page
// reports the native run's values.
//
// The fast mode CRCs every picture (192 000 bytes each, thousands a run), so this is
// the slicing-by-16 form: sixteen bytes a step through sixteen tables, each step's lookups
// independent of one another, instead of one dependent lookup a byte; and a long input
// runs as three such streams side by side.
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

namespace web_crc32 {

// Sixteen bytes into the register: four words, each byte through the table for the
// bytes that follow it.
inline std::uint32_t step16(std::uint32_t c, const Bytef* bytes) {
  std::uint32_t w[4];
  std::memcpy(w, bytes, 16);
  w[0] ^= c;
  c = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t t = 15 - 4 * i;
    c ^= tables[t][w[i] & 0xFFu] ^ tables[t - 1][(w[i] >> 8) & 0xFFu] ^ tables[t - 2][(w[i] >> 16) & 0xFFu] ^
         tables[t - 3][w[i] >> 24];
  }
  return c;
}

// Polynomials over GF(2) modulo the CRC's, in its reflected form (x^0 in the top bit).
inline std::uint32_t multiply_mod_p(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
    if (a & bit) product ^= b;
    b = (b & 1) ? (b >> 1) ^ 0xEDB88320u : b >> 1;
  }
  return product;
}

// x^(8 n): what running the register over n zero bytes multiplies it by.
inline std::uint32_t zero_bytes_operator(std::size_t n) {
  std::uint32_t result = 1u << 31;  // 1
  std::uint32_t power = 1u << 23;   // x^8
  for (; n != 0; n >>= 1, power = multiply_mod_p(power, power))
    if (n & 1) result = multiply_mod_p(result, power);
  return result;
}

}  // namespace web_crc32

// A long input runs as three streams side by side, whose steps do not wait for one
// another, and the three registers are joined after: the register is linear, so the
// first's moved over the others' lengths, XORed with theirs, is the register of the whole.
inline uLong crc32(uLong crc, const Bytef* bytes, uInt length) {
  using namespace web_crc32;
  if (bytes == nullptr) return 0;
  std::uint32_t c = static_cast<std::uint32_t>(crc) ^ 0xFFFFFFFFu;
  if (length >= 3 * 4096) {
    const std::size_t part = length / 3 / 16 * 16;
    const Bytef* second = bytes + part;
    const Bytef* third = bytes + 2 * part;
    std::uint32_t c2 = 0;
    std::uint32_t c3 = 0;
    for (std::size_t done = 0; done < part; done += 16) {
      c = step16(c, bytes + done);
      c2 = step16(c2, second + done);
      c3 = step16(c3, third + done);
    }
    // A picture is always the same length: its operator is worked out once.
    static std::size_t operator_part = 0;
    static std::uint32_t part_operator = 0;
    if (operator_part != part) {
      operator_part = part;
      part_operator = zero_bytes_operator(part);
    }
    c = multiply_mod_p(part_operator, multiply_mod_p(part_operator, c) ^ c2) ^ c3;
    bytes += 3 * part;
    length -= static_cast<uInt>(3 * part);
  }
  for (; length >= 16; bytes += 16, length -= 16) c = step16(c, bytes);
  for (; length > 0; ++bytes, --length) c = tables[0][(c ^ *bytes) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}
