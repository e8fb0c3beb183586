// The intro as a user runs it without a card: headless and fast, it shows every frame
// of the visual sequence, prints its two texts in order and ends normally.
#include <gtest/gtest.h>

#include <span>
#include <sstream>
#include <string>

#include "intro/main/texts.h"
#include "tests/support/executable.h"
#include "tests/support/trace_text.h"

namespace {

using testing_support::read_file;
using testing_support::run_executable;
using testing_support::retrace_waits;
using testing_support::TempDir;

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
