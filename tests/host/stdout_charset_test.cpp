// The intro's credits on the host's stdout: code page 437 bytes into a file or a pipe,
// the same characters in UTF-8 on a UTF-8 terminal, and whatever --stdout-charset asks.
#include <gtest/gtest.h>

#include <set>
#include <span>

#include "host/stdout_charset.h"
#include "intro/main/texts.h"
#include "tests/support/executable.h"

namespace {

using testing_support::run_executable;
using testing_support::run_executable_on_terminal;
using testing_support::TempDir;

// Drops the array's last byte, so the span must hold at least one: on an empty span, end() - 1
// would point before the start.
std::string without_terminator(std::span<const std::uint8_t> t) { return std::string(t.begin(), t.end() - 1); }

// What the intro prints without a card, as the program wrote it.
std::string program_bytes() { return without_terminator(intro::NoCardNotice) + without_terminator(intro::ClosingText); }

// A \x escape runs on until a character that is no hex digit, so the "o" after \xFD ends it; a
// letter from a to f there would be taken into the number.
const std::string credits_line_cp437 = " \xAE Molk\xFA\xFDo \xAF \r\n";
// The same line by character: AE becomes U+00AB, FA U+00B7, FD U+00B2 and AF U+00BB, each two
// bytes long in UTF-8.
const std::string credits_line_utf8 = " \u00AB Molk\u00B7\u00B2o \u00BB \r\n";

struct CharsetCase {
  const char* what;
  bool terminal;
  // Like option below, tested by its first character, so it must be "" and not null when unused.
  const char* lang;  // empty: not set
  const char* option;
  bool expect_utf8;
};

TEST(StdoutCharset, Utf8OnlyOnAUtf8TerminalOrWhenAsked) {
  const CharsetCase cases[] = {
      {"pipe, UTF-8 locale", false, "C.UTF-8", "", false},
      {"terminal, UTF-8 locale", true, "C.UTF-8", "", true},
      {"terminal, utf8 spelt otherwise", true, "de_DE.utf8", "", true},
      {"terminal, no locale", true, "", "", false},
      {"terminal, Latin-1 locale", true, "de_DE.ISO-8859-1", "", false},
      {"terminal, cp437 asked", true, "C.UTF-8", "--stdout-charset=cp437", false},
      {"pipe, utf8 asked", false, "", "--stdout-charset=utf8", true},
      {"pipe, auto asked", false, "C.UTF-8", "--stdout-charset=auto", false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    std::vector<std::string> args{"--headless", "--dir", dir.path().string()};
    if (*c.option) args.push_back(c.option);
    std::map<std::string, std::string> env;
    if (*c.lang) env["LANG"] = c.lang;
    const auto r = c.terminal ? run_executable_on_terminal("intro", args, env) : run_executable("intro", args, env);
    EXPECT_EQ(r.exit_code, 0) << c.what << ": " << r.standard_error;
    // Both temporary strings live until the end of the full expression, so the pointer stays valid
    // during the conversion, and the second call gives the same length.
    const std::string expected = c.expect_utf8 ? host::cp437_to_utf8(std::span(
                                                     reinterpret_cast<const std::uint8_t*>(program_bytes().data()),
                                                     program_bytes().size()))
                                               : program_bytes();
    EXPECT_EQ(r.standard_output, expected) << c.what;
    // The expected text above comes from cp437_to_utf8 itself, so a wrong mapping could match on
    // both sides; this literal ending checks it independently.
    EXPECT_TRUE(r.standard_output.ends_with(c.expect_utf8 ? credits_line_utf8 : credits_line_cp437)) << c.what;
  }
}

TEST(StdoutCharset, LcAllAndLcCtypeComeBeforeLang) {
  EXPECT_TRUE(host::locale_is_utf8("C.UTF-8", "C", "C"));
  EXPECT_FALSE(host::locale_is_utf8("C", "C.UTF-8", "C.UTF-8"));
  // An empty value counts as not set, just as null does, and the next variable decides.
  EXPECT_TRUE(host::locale_is_utf8("", "en_GB.UTF-8", "C"));
  EXPECT_TRUE(host::locale_is_utf8(nullptr, nullptr, "en_GB.UTF-8"));
  EXPECT_FALSE(host::locale_is_utf8(nullptr, nullptr, nullptr));
}

// The code page's 128 upper characters are 128 different ones, none of them ASCII, and
// every byte gives well-formed UTF-8; the console's own controls stay themselves.
TEST(StdoutCharset, EveryByteHasItsOwnCharacter) {
  std::set<std::string> upper;
  // The counter is wider than a byte, since a std::uint8_t would wrap from 255 to 0 and never end
  // the loop.
  for (unsigned b = 0; b < 256; ++b) {
    const std::uint8_t byte = static_cast<std::uint8_t>(b);
    const std::string u = host::cp437_to_utf8(std::span(&byte, 1));
    ASSERT_FALSE(u.empty()) << b;
    const auto lead = static_cast<unsigned char>(u[0]);
    // The lead byte tells the length: FA gives C2 B7, whose lead C2 is below E0, hence 2. No byte
    // of the code page needs a four-byte form.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xE0 ? 3 : 2;
    EXPECT_EQ(u.size(), length) << b;
    for (std::size_t i = 1; i < u.size(); ++i) EXPECT_EQ(static_cast<unsigned char>(u[i]) & 0xC0, 0x80) << b;
    if (b >= 0x80) {
      // Below 80 would be ASCII, 80 to BF a stray continuation byte, and C0 or C1 an overlong
      // form.
      EXPECT_GE(lead, 0xC2) << b;
      upper.insert(u);
    }
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(u, std::string(1, static_cast<char>(b)));
    }
  }
  // The set merges equal strings, so two bytes sharing a character would leave fewer than 128.
  EXPECT_EQ(upper.size(), 128u);
  for (const char control : {'\a', '\b', '\t', '\n', '\r'}) {
    const auto byte = static_cast<std::uint8_t>(control);
    EXPECT_EQ(host::cp437_to_utf8(std::span(&byte, 1)), std::string(1, control));
  }
}

}  // namespace
