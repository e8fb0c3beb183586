// The built adscroll executable, run headless as a user runs it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/executable.h"
#include "tests/support/machine_harness.h"

namespace {

using testing_support::read_file;
using testing_support::run_executable;
using testing_support::TempDir;
using testing_support::trace_lines;

// The text of each trace line after its time.
std::vector<std::string> without_times(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.substr(l.find(' ') + 1));
  return out;
}

// Given Esc pressed after two seconds, then the program scrolls, ends the loop, prints
// one empty line and ends with exit code 0; the trace shows the set-up, the first
// frames at 4, 8, 12 pixels and the restored layout.
TEST(AdscrollExecutable, RunsToEscAndEndsWithAnEmptyLine) {
  TempDir dir;
  const auto trace = dir / "trace.txt";
  const auto run = run_executable("adscroll", {"--headless", "--keys", "2:01", "--trace", trace.string(), "--trace-reads"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.standard_output, "\r\n");
  EXPECT_EQ(run.standard_error, "");

  const std::string text = read_file(trace);
  const auto services = without_times(trace_lines(text, {"int"}));
  EXPECT_EQ(services, (std::vector<std::string>{"int 10 1a00 0000 0000 0000", "int 10 0003 0000 0000 0000",
                                                "int 10 0100 0000 2607 0000", "int 10 0100 0000 0c0d 0000",
                                                "int 21 4000 0001 0002 0000", "int 21 4c00 0000 0000 0000"}));
  const auto writes = without_times(trace_lines(text, {"out16", "out8"}));
  EXPECT_EQ(std::count(writes.begin(), writes.end(), "out16 03d4 a013"), 1);
  EXPECT_EQ(std::count(writes.begin(), writes.end(), "out16 03d4 2813"), 1);
  const std::vector<std::string> first_frames{"out16 03d4 a013", "out16 03d4 000c", "out16 03d4 000d",
                                              "out16 03d4 0008", "out8 03c0 33",    "out8 03c0 23",
                                              "out16 03d4 000c", "out16 03d4 000d", "out16 03d4 0008",
                                              "out8 03c0 33",    "out8 03c0 27",    "out16 03d4 000c",
                                              "out16 03d4 010d", "out16 03d4 0008", "out8 03c0 33",
                                              "out8 03c0 22"};
  ASSERT_GE(writes.size(), first_frames.size());
  EXPECT_EQ(std::vector<std::string>(writes.begin(), writes.begin() + 16), first_frames);
  const auto reads = without_times(trace_lines(text, {"in8"}));
  const auto key_reads = std::count_if(reads.begin(), reads.end(), [](const std::string& r) { return r.starts_with("in8 0060"); });
  EXPECT_EQ(key_reads, 141);  // 70 frames a second for two seconds, and the one that sees Esc
  EXPECT_TRUE(text.ends_with(" exit 0\n"));
}

// Given an adapter without the VGA query, then standard output is exactly CR LF, the
// message, CR LF, the mode is never set and the exit code is 0.
TEST(AdscrollExecutable, WithoutVgaPrintsTheMessageOnly) {
  TempDir dir;
  const auto trace = dir / "trace.txt";
  const auto run = run_executable("adscroll", {"--headless", "--adapter", "ega", "--trace", trace.string()});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.standard_output, "\r\nYou need a VGA to run this. Buy you a new PC!!!\r\n");
  EXPECT_EQ(run.standard_error, "");
  const auto services = without_times(trace_lines(read_file(trace), {"int", "out8", "out16"}));
  EXPECT_EQ(services, (std::vector<std::string>{"int 10 1a00 0000 0000 0000", "int 21 4000 0001 0002 0000",
                                                "int 21 4000 0001 0031 0000", "int 21 4c00 0000 0000 0000"}));
}

// Given no Esc, then the scroll goes on until the time limit, which the host reports on
// standard error with its own exit code; the program's standard output stays empty.
TEST(AdscrollExecutable, WithoutEscScrollsUntilTheTimeLimit) {
  const auto run = run_executable("adscroll", {"--headless", "--max-seconds", "3"});
  EXPECT_EQ(run.exit_code, 124);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_NE(run.standard_error, "");
}

// Runs adscroll with standard output on a device that is always full.
testing_support::ExecutableRun run_to_full_device(const std::vector<std::string>& args) {
  char err_path[] = "/tmp/molk-err-XXXXXX";
  const int err_fd = ::mkstemp(err_path);
  const std::string path = testing_support::executable_path("adscroll").string();
  std::vector<std::string> argv_s{path};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  char* envp[] = {nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  pid_t pid = 0;
  testing_support::ExecutableRun r;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(err_fd);
  r.standard_error = read_file(err_path);
  ::unlink(err_path);
  return r;
}

// Given standard output on a full device, then each path ends with run-time error 101
// and its report, which the full device cannot take, arrives on standard error.
TEST(AdscrollExecutable, FullStandardOutputEndsWithRuntimeError101) {
  for (const auto& args : {std::vector<std::string>{"--headless", "--adapter", "ega"},
                           std::vector<std::string>{"--headless", "--keys", "0.5:01"}}) {
    const auto run = run_to_full_device(args);
    EXPECT_EQ(run.exit_code, 101) << args.back();
    EXPECT_EQ(run.standard_error, "Runtime error 101.\r\n") << args.back();
  }
}

}  // namespace
