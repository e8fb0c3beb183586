// The intro executable as a user runs it: machine options, exit codes, stdout bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "intro/main/texts.h"
#include "tests/support/executable.h"

namespace {

using testing_support::read_file;
using testing_support::run_executable;
using testing_support::TempDir;

// The guest's texts end in one terminator byte that is not printed, so the expected output drops
// it. The span must not be empty, since end() - 1 would then lie before its start.
std::string without_terminator(std::span<const std::uint8_t> t) { return std::string(t.begin(), t.end() - 1); }

TEST(IntroCli, HeadlessWithoutCardPrintsNoticeAndClosingText) {
  TempDir dir;
  // No ULTRASND is passed, which sends the program down its no-card path. That path ends normally
  // with 0 even though the folder holds no module.
  const auto r = run_executable("intro", {"--headless", "--dir", dir.path().string()}, {{"PATH", "/usr/bin"}});
  EXPECT_EQ(r.exit_code, 0) << r.standard_error;
  // Equality over the whole output checks that the closing text follows the notice directly, with
  // nothing before, between or after them.
  EXPECT_EQ(r.standard_output, without_terminator(intro::NoCardNotice) + without_terminator(intro::ClosingText));
}

TEST(IntroCli, CardConfiguredButNoModuleEndsWithTwoAndPrintsNothing) {
  TempDir dir;
  // The folder is as empty as in the test above; only ULTRASND differs. With a card configured the
  // program goes on to need its module, and the missing file gives 2.
  const auto r = run_executable("intro", {"--headless", "--dir", dir.path().string()}, {{"ULTRASND", "240,3,3,5,5"}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.standard_output, "");
}

TEST(IntroCli, LowerCaseVariableNameIsNoCard) {
  TempDir dir;
  // The guest looks the variable up by its exact upper-case name. Had "ultrasnd" matched, this run
  // would end with 2 like the one before it, so exit 0 and the notice together show that it did
  // not.
  const auto r = run_executable("intro", {"--headless", "--dir", dir.path().string()}, {{"ultrasnd", "240"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.standard_output.starts_with("Ooops... no GUS.\r\n"));
}

TEST(IntroCli, TwoFastRunsGiveByteIdenticalTraces) {
  TempDir dir;
  const std::string a = (dir / "a.trace").string(), b = (dir / "b.trace").string();
  // Both traces go into the folder the guest runs in, so the second run starts with a.trace
  // already there. The trace must not depend on that, nor on host timing.
  for (const auto& t : {a, b}) {
    const auto r = run_executable("intro", {"--headless", "--dir", dir.path().string(), "--trace", t, "--trace-reads"}, {});
    ASSERT_EQ(r.exit_code, 0) << r.standard_error;
  }
  const std::string first = read_file(a);
  // Two empty files would compare equal too, so the first trace has to hold something before the
  // comparison means anything.
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, read_file(b));
}

// One refused command line and a piece of text its message must contain. `says` is searched for
// anywhere in stderr, so it is usually just the option's name, and a longer phrase where the
// wording matters.
struct HostErrorCase {
  std::vector<std::string> args;
  const char* says;
};

// Host errors: a clear message on stderr, exit 64, nothing on stdout.
TEST(IntroCli, HostErrorsExitWith64AndExplainOnStderr) {
  // Numbers are tried on both sides of their range and as words. "nan" needs its own rows because
  // every ordered comparison with it is false, so a plain range check can let it through. The
  // nonexistent folder appears twice: once for the option's name, once for the system's reason.
  const HostErrorCase cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"--headless", "--dir", "/nonexistent/dir"}, "--dir"},
      {{"--headless", "--gus-port", "2F8"}, "--gus-port"},
      {{"--headless", "--gus-port", "300"}, "--gus-port"},
      {{"--headless", "--keys", "5:1FF"}, "--keys"},
      {{"--headless", "--keys", "soon:01"}, "--keys"},
      {{"--headless", "--fast", "--realtime"}, "--fast"},
      {{"--headless", "--adapter", "cga"}, "--adapter"},
      {{"--headless", "--trace", "/nonexistent/dir/t.txt"}, "--trace"},
      {{"--headless", "--max-seconds", "0"}, "--max-seconds \"0\": give seconds of virtual time above 0"},
      {{"--headless", "--max-seconds", "-3"}, "--max-seconds"},
      {{"--headless", "--max-seconds", "nan"}, "--max-seconds"},
      {{"--headless", "--max-seconds", "inf"}, "--max-seconds"},
      {{"--headless", "--max-seconds", "1e7"}, "at most 1000000"},
      {{"--headless", "--max-seconds", "soon"}, "--max-seconds"},
      {{"--headless", "--keys", "nan:01"}, "--keys"},
      {{"--headless", "--keys", "1e7:01"}, "--keys"},
      {{"--headless", "--gus-port", ""}, "--gus-port \"\""},
      {{"--headless", "--dir", ""}, "--dir"},
      {{"--headless", "--dir", "/etc/passwd"}, "not a directory"},
      {{"--headless", "--dir", "/nonexistent/dir"}, "No such file or directory"},
      {{"--headless", "--scale", "9"}, "--scale"},
      {{"--headless", "--stdout-charset", "latin1"}, "--stdout-charset"},
  };
  for (const auto& c : cases) {
    const auto r = run_executable("intro", c.args, {});
    EXPECT_EQ(r.exit_code, 64) << c.args.back();
    EXPECT_EQ(r.standard_output, "") << c.args.back();
    EXPECT_NE(r.standard_error.find(c.says), std::string::npos) << r.standard_error;
    // One line says it all: no help text after it, no 309-digit bound.
    EXPECT_EQ(std::count(r.standard_error.begin(), r.standard_error.end(), '\n'), 1) << r.standard_error;
    // The length bound catches a limit printed in full: the largest double written out as a plain
    // decimal alone takes 309 digits.
    EXPECT_LT(r.standard_error.size(), 200u) << r.standard_error;
  }
}

// A card jumpered at either end of its port range is the one the intro finds: it looks
// for its song (exit 2, none here) instead of refusing the option.
TEST(IntroCli, CardAtEitherEndOfThePortRangeIsFound) {
  for (const std::string port : {"200", "2F0"}) {
    TempDir dir;
    const auto r = run_executable("intro", {"--headless", "--dir", dir.path().string(), "--gus-port", port},
                                  {{"ULTRASND", port + ",3,3,5,5"}});
    EXPECT_EQ(r.exit_code, 2) << port << ": " << r.standard_error;
    EXPECT_EQ(r.standard_output, "") << port;
  }
}

// The limits of virtual time the options document are accepted as they say.
TEST(IntroCli, LargestTimesAreAccepted) {
  TempDir dir;
  // Both values sit exactly on the limit of 1000000, which is inclusive; 1e7 is refused above. A
  // refusal would exit with 64, so 2 shows that both were accepted, and the missing song ends the
  // run long before that time.
  const auto r = run_executable(
      "intro", {"--headless", "--dir", dir.path().string(), "--max-seconds", "1000000", "--keys", "1000000:01"},
      {{"ULTRASND", "240"}});
  EXPECT_EQ(r.exit_code, 2) << r.standard_error;  // ran, and found no song
}

// Help is asked for: it goes to stdout, exit 0, with placeholders that say what each
// option takes.
TEST(IntroCli, HelpListsTheOptionsOnStdout) {
  const auto r = run_executable("intro", {"--help"}, {});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.standard_error, "");
  for (const char* placeholder : {"--dir DIR", "--gus-port HEX", "--keys LIST", "--max-seconds SECONDS", "--trace FILE",
                                  "--dump-frames DIR", "--stdout-charset cp437|utf8|auto"})
    EXPECT_NE(r.standard_output.find(placeholder), std::string::npos) << placeholder;
  for (const char* option : {"--headless", "--fast", "--realtime", "--dir", "--gus-port", "--no-gus", "--adapter", "--keys",
                             "--max-seconds", "--trace", "--trace-reads", "--wav", "--dump-frames", "--dump-card-memory",
                             "--record", "--stdout-charset"})
    EXPECT_NE(r.standard_output.find(option), std::string::npos) << option;
  // Before the options what a user needs first: the card comes from ULTRASND, with an
  // example; after them the window's keys and the exit codes.
  const std::size_t options = r.standard_output.find("Options:");
  EXPECT_LT(r.standard_output.find("ULTRASND=240,3,3,5,5 build/run/bin/intro --dir build/run/bin"), options);
  for (const char* after : {"F11, Alt+Enter", "F12", "intro-shot-NNNN.png", "Exit codes:", "2 MOLK20.S3M missing",
                            "  64 ", "  124 ", "  130 "}) {
    const std::size_t at = r.standard_output.find(after);
    EXPECT_NE(at, std::string::npos) << after;
    EXPECT_GT(at, options) << after;
  }
}

// adscroll has no sound card to set up and nothing but ASCII to print.
TEST(AdscrollCli, HelpListsOnlyTheOptionsThatMeanSomethingForIt) {
  const auto r = run_executable("adscroll", {"--help"}, {});
  EXPECT_EQ(r.exit_code, 0);
  for (const char* option : {"--headless", "--keys", "--record", "--dump-frames", "--max-seconds"})
    EXPECT_NE(r.standard_output.find(option), std::string::npos) << option;
  for (const char* option : {"--gus-port", "--no-gus", "--wav", "--dump-card-memory", "--audio-stats", "--stdout-charset",
                             "UltraSound", "ULTRASND=", "MOLK20.S3M"})
    EXPECT_EQ(r.standard_output.find(option), std::string::npos) << option;
  for (const char* text : {"Esc is pressed", "F12", "adscroll-shot-NNNN.png", "101 (disk full)", "  130 "})
    EXPECT_NE(r.standard_output.find(text), std::string::npos) << text;
  EXPECT_EQ(run_executable("adscroll", {"--headless", "--wav", "x.wav"}, {}).exit_code, 64);
}

TEST(IntroCli, MaxSecondsStopsTheMachineWith124) {
  TempDir dir;
  // The limit is 20 microseconds of virtual time, too short for the program to finish. Without it
  // the same command line would end with 0, as the first test shows, so 124 can be told apart from
  // the guest's own exit codes.
  const auto r = run_executable("intro", {"--headless", "--dir", dir.path().string(), "--max-seconds", "0.00002"}, {});
  EXPECT_EQ(r.exit_code, 124);
  EXPECT_NE(r.standard_error.find("virtual time"), std::string::npos);
}

}  // namespace
