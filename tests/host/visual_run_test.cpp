// The intro as a user runs it without a card: headless and fast, it shows every frame
// of the visual sequence, prints its two texts in order and ends normally.
#include <gtest/gtest.h>

#include <span>
#include <sstream>
#include <string>

#include "intro/main/texts.h"
#include "tests/support/executable.h"

namespace {

using testing_support::read_file;
using testing_support::run_executable;
using testing_support::TempDir;

// Completed retrace waits: each ends on the first read of 0x3DA with bit 3 set after
// one with it clear; the intro reads the port only while it waits for a frame.
int retrace_waits(const std::string& trace) {
  std::istringstream in(trace);
  std::string line, time, event, port, value;
  bool in_retrace = true;
  int waits = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    fields >> time >> event >> port >> value;
    if (event != "in8" || port != "03da") continue;
    const bool now = (std::stoi(value, nullptr, 16) & 0x08) != 0;
    if (now && !in_retrace) ++waits;
    in_retrace = now;
  }
  return waits;
}

std::string text_of(std::span<const std::uint8_t> dollar_text) {
  std::string s(dollar_text.begin(), dollar_text.end());
  return s.substr(0, s.find('$'));
}

TEST(IntroWithoutCard, HeadlessRunShowsEveryFrameAndEndsWithTheClosingText) {
  TempDir dir;
  const auto trace_path = dir / "trace.txt";
  const auto run = run_executable("intro", {"--headless", "--trace", trace_path.string(), "--trace-reads"}, {});
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(run.standard_output, text_of(intro::NoCardNotice) + text_of(intro::ClosingText));
  const std::string trace = read_file(trace_path);
  EXPECT_EQ(retrace_waits(trace), 25 + 54 + 1279 + 50);
  EXPECT_NE(trace.find(" exit 0"), std::string::npos);
}

}  // namespace
