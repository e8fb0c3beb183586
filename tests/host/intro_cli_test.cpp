// The intro executable as a user runs it: machine options, exit codes, stdout bytes.
#include <gtest/gtest.h>

#include <span>

#include "intro/main/texts.h"
#include "tests/support/executable.h"

namespace {

using testing_support::read_file;
using testing_support::run_executable;
using testing_support::TempDir;

std::string without_terminator(std::span<const std::uint8_t> t) { return std::string(t.begin(), t.end() - 1); }

TEST(IntroCli, HeadlessWithoutCardPrintsNoticeAndClosingText) {
  TempDir dir;
  const auto r = run_executable("intro", {"--headless", "--dir", dir.path().string()}, {{"PATH", "/usr/bin"}});
  EXPECT_EQ(r.exit_code, 0) << r.standard_error;
  EXPECT_EQ(r.standard_output, without_terminator(intro::NoCardNotice) + without_terminator(intro::ClosingText));
}

TEST(IntroCli, CardConfiguredButNoModuleEndsWithTwoAndPrintsNothing) {
  TempDir dir;
  const auto r = run_executable("intro", {"--headless", "--dir", dir.path().string()}, {{"ULTRASND", "240,3,3,5,5"}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.standard_output, "");
}

TEST(IntroCli, LowerCaseVariableNameIsNoCard) {
  TempDir dir;
  const auto r = run_executable("intro", {"--headless", "--dir", dir.path().string()}, {{"ultrasnd", "240"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.standard_output.starts_with("Ooops... no GUS.\r\n"));
}

TEST(IntroCli, TwoFastRunsGiveByteIdenticalTraces) {
  TempDir dir;
  const std::string a = (dir / "a.trace").string(), b = (dir / "b.trace").string();
  for (const auto& t : {a, b}) {
    const auto r = run_executable("intro", {"--headless", "--dir", dir.path().string(), "--trace", t, "--trace-reads"}, {});
    ASSERT_EQ(r.exit_code, 0) << r.standard_error;
  }
  const std::string first = read_file(a);
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, read_file(b));
}

struct HostErrorCase {
  std::vector<std::string> args;
  const char* says;
};

// Host errors: a clear message on stderr, exit 64, nothing on stdout.
TEST(IntroCli, HostErrorsExitWith64AndExplainOnStderr) {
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
  };
  for (const auto& c : cases) {
    const auto r = run_executable("intro", c.args, {});
    EXPECT_EQ(r.exit_code, 64) << c.args.back();
    EXPECT_EQ(r.standard_output, "") << c.args.back();
    EXPECT_NE(r.standard_error.find(c.says), std::string::npos) << r.standard_error;
  }
}

TEST(IntroCli, HelpListsTheOptionsOnStderr) {
  const auto r = run_executable("intro", {"--help"}, {});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.standard_output, "");
  for (const char* option : {"--headless", "--fast", "--realtime", "--dir", "--gus-port", "--no-gus", "--adapter", "--keys",
                             "--max-seconds", "--trace", "--trace-reads", "--wav", "--dump-frames", "--dump-card-memory",
                             "--record"})
    EXPECT_NE(r.standard_error.find(option), std::string::npos) << option;
}

TEST(IntroCli, MaxSecondsStopsTheMachineWith124) {
  TempDir dir;
  const auto r = run_executable("intro", {"--headless", "--dir", dir.path().string(), "--max-seconds", "0.00002"}, {});
  EXPECT_EQ(r.exit_code, 124);
  EXPECT_NE(r.standard_error.find("virtual time"), std::string::npos);
}

}  // namespace
