// The intro as a user runs it without a card: headless and fast, it shows every frame
// of the visual sequence, prints its two texts in order and ends normally.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <sstream>
#include <string>

#include "intro/main/texts.h"
#include "tests/support/executable.h"
#include "tests/support/machine_harness.h"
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

// The pictures a run shows, from its trace: those of the flash phase and those after it,
// up to the switch back to text mode.
struct PhasePictures {
  int flash = 0;
  int after_flash = 0;
};

PhasePictures phase_pictures(const std::string& trace) {
  const auto lines = testing_support::trace_lines(trace, {"out8", "frame", "int"});
  std::size_t first_flash = lines.size(), last_flash = 0, text_mode = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(" out8 03c8 16") != std::string::npos) {
      first_flash = std::min(first_flash, i);
      last_flash = i;
    }
    if (lines[i].find(" int 10 0003") != std::string::npos && last_flash > 0) text_mode = std::min(text_mode, i);
  }
  PhasePictures p;
  for (std::size_t i = first_flash; i < text_mode; ++i)
    if (lines[i].find(" frame ") != std::string::npos) ++(i < last_flash ? p.flash : p.after_flash);
  return p;
}

// The frame copy takes the bus time of a 16-bit ISA card: the message and the slide-out
// show as many pictures as with no bus time at all (one more: the last flash frame's
// colour lands mid-picture, as every flash colour does), and runs repeat exactly.
TEST(IntroWithoutCard, BusTimeKeepsThePhasesPicturesAndRunsRepeat) {
  TempDir dir;
  const auto run_with = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--headless", "--trace", (dir / name).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto run = run_executable("intro", args, {});
    EXPECT_EQ(run.exit_code, 0) << name << run.standard_error;
    return read_file(dir / name);
  };
  const std::string isa16 = run_with("isa16.txt", {});
  const std::string again = run_with("again.txt", {});
  const std::string instant = run_with("instant.txt", {"--vga-bus", "instant"});
  EXPECT_TRUE(isa16 == again) << "the same trace, frame CRCs and all";
  const PhasePictures timed = phase_pictures(isa16), untimed = phase_pictures(instant);
  EXPECT_EQ(untimed.flash, 54);
  EXPECT_GT(timed.flash, untimed.flash) << "flash pictures split where the colour lands";
  EXPECT_EQ(timed.after_flash, untimed.after_flash + 1);
}

}  // namespace
