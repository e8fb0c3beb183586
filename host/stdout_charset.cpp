/*
 * Turns the code page 437 bytes a DOS program prints into UTF-8 for the host's standard output.
 * stdout_sink_for() decides from the mode, the terminal and the locale whether to translate at
 * all. The sink it returns maps each byte through one table, encodes the character and writes the
 * result, but reports progress in the program's own bytes.
 */
#include "host/stdout_charset.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include <unistd.h>

namespace host {

namespace {

// The characters of code page 437, by byte. The controls the DOS console acts on map to
// themselves; the table is filled in below for 0x20 to 0x7E, which are ASCII.
constexpr std::array<char32_t, 256> cp437 = [] {
  std::array<char32_t, 256> t{};
  // Bytes 7 to 10 and 13 stay controls; the others become their glyphs, and 0 becomes a space.
  constexpr char32_t low[32] = {
      0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x0007, 0x0008, 0x0009, 0x000A,
      0x2642, 0x2640, 0x000D, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
      0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
  constexpr char32_t high[128] = {
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
      0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
      0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
      0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
      0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
      0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
      0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
      0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
      0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
      0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
  for (std::size_t i = 0; i < 32; ++i) t[i] = low[i];
  for (std::size_t i = 0x20; i < 0x7F; ++i) t[i] = static_cast<char32_t>(i);
  // 0x7F is a printable glyph in this code page, not the ASCII delete control.
  t[0x7F] = 0x2302;
  for (std::size_t i = 0; i < 128; ++i) t[0x80 + i] = high[i];
  return t;
}();

// Three bytes are enough because the table holds nothing above U+FFFF. Byte 0x82 is U+00E9 and
// becomes C3 A9; byte 0xB3 is U+2502 and becomes E2 94 82.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Case and hyphens are dropped first, so "en_US.UTF-8" and "en_US.utf8" both match.
bool names_utf8(const char* locale) {
  std::string lower;
  for (const char* p = locale; *p; ++p)
    if (*p != '-') lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return lower.find("utf8") != std::string::npos;
}

}  // namespace

std::string cp437_to_utf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Only an estimate: a character can take three bytes, and the string then grows.
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) append_utf8(out, cp437[b]);
  return out;
}

// The first variable that is set and not empty decides alone: LC_ALL=C gives false even when LANG
// names UTF-8.
bool locale_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang) {
  for (const char* v : {lc_all, lc_ctype, lang})
    if (v && *v) return names_utf8(v);
  return false;
}

pc::SinkWrite Utf8OutputSink::write(std::span<const std::uint8_t> bytes) {
  // Where each byte's character ends is kept, so a refused write can say how much of the
  // program's text got out.
  std::string out;
  std::size_t done = 0;
  while (done < bytes.size()) {
    out.clear();
    const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, 4096);
    std::size_t ends[4096];
    for (std::size_t i = 0; i < chunk; ++i) {
      append_utf8(out, cp437[bytes[done + i]]);
      // ends[i] is the length of `out` once character i is complete.
      ends[i] = out.size();
    }
    std::size_t sent = 0;
    while (sent < out.size()) {
      const ssize_t n = ::write(fd_, out.data() + sent, out.size() - sent);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int error = n < 0 ? errno : 0;  // 0: the device took nothing, as a full disk
        // Only characters sent in full count. For 'A' and 0x82 the ends are 1 and 3; if 2 bytes
        // went out, one program byte is reported as written.
        std::size_t whole = 0;
        while (whole < chunk && ends[whole] <= sent) ++whole;
        return {done + whole, error};
      }
      sent += static_cast<std::size_t>(n);
    }
    done += chunk;
  }
  return {done, 0};
}

// Null means no translation, and the caller then uses its plain sink. In "auto" mode, output sent
// to a file or pipe therefore keeps the program's original bytes.
std::unique_ptr<pc::OutputSink> stdout_sink_for(const std::string& mode) {
  const bool utf8 = mode == "utf8" || (mode == "auto" && ::isatty(STDOUT_FILENO) == 1 &&
                                       locale_is_utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"),
                                                      std::getenv("LANG")));
  if (!utf8) return nullptr;
  return std::make_unique<Utf8OutputSink>(STDOUT_FILENO);
}

}  // namespace host
