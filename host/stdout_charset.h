// How the programs' standard output reaches the host's. The programs write code page
// 437, as a DOS screen shows it; a UTF-8 terminal shows those bytes as garbage, so there
// the host turns them into the same characters in UTF-8. Into a file or a pipe the
// bytes go out as the program wrote them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "pc/console.h"

namespace host {

// The UTF-8 form of one code page 437 byte as a DOS screen shows it: the glyphs of the
// control codes too, except the ones the DOS console acts on (bell, backspace, tab, line
// feed, carriage return), which stay themselves. 0 shows as a blank.
std::string cp437_to_utf8(std::span<const std::uint8_t> bytes);

// True when the locale's character set (LC_ALL, else LC_CTYPE, else LANG) is UTF-8.
bool locale_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang);

// Writes code page 437 to a file descriptor as UTF-8. What it reports written counts the
// program's bytes whose characters got out whole.
class Utf8OutputSink final : public pc::OutputSink {
 public:
  explicit Utf8OutputSink(int fd) : fd_(fd) {}
  pc::SinkWrite write(std::span<const std::uint8_t> bytes) override;

 private:
  int fd_;
};

// The sink for the host's stdout under --stdout-charset `mode` (cp437, utf8, auto);
// null where the bytes go out unchanged.
std::unique_ptr<pc::OutputSink> stdout_sink_for(const std::string& mode);

}  // namespace host
