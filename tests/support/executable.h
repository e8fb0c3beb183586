// Runs one of the built executables as a user would, and keeps what it printed.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct ExecutableRun {
  int exit_code = -1;
  std::string standard_output;
  std::string standard_error;
  bool timed_out = false;   // killed by wait_at_most() at its limit
  bool overstayed = false;  // killed at its wall-time limit
};

// Every run of the programs in the tests ends in bounded time, so a broken build fails
// in seconds instead of hanging or filling the disk with an endless WAV or trace. In
// virtual time: a run of intro or adscroll that names no --max-seconds gets this many.
// In wall time: a run still going after its limit is killed, and the test fails.
inline constexpr const char* default_max_virtual_seconds = "300";
inline constexpr int default_wall_limit_seconds = 60;

// Program arguments with --max-seconds added when none is given: for the executables
// run here it is done for intro and adscroll, and a test running a program of its own
// through the host in-process calls it too.
std::vector<std::string> with_virtual_time_limit(std::vector<std::string> args);

// One of the built executables started and not yet waited for, for a test that signals
// it or times it; `environment` replaces the process environment entirely. With
// `terminal`, standard output is a pseudo-terminal in raw mode (the bytes arrive as
// written) instead of a file. With `own_group`, it leads a process group of its own, as a
// shell's foreground job does, so a signal can be sent to the whole group (-pid). Without
// `virtual_limit`, no --max-seconds is added: for a test of a run that has none.
class StartedExecutable {
 public:
  StartedExecutable(const std::string& name, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& environment = {}, bool terminal = false,
                    bool own_group = false, int wall_limit_seconds = default_wall_limit_seconds,
                    bool virtual_limit = true);
  ~StartedExecutable();
  StartedExecutable(const StartedExecutable&) = delete;
  StartedExecutable& operator=(const StartedExecutable&) = delete;
  int pid() const { return pid_; }
  // Waits for it to end, or kills it at its wall-time limit (failing the test); what
  // it printed, and how it ended (128 + N for signal N).
  ExecutableRun wait();
  // As wait(), but killed (its group too) once `limit` has passed: `timed_out` says so.
  ExecutableRun wait_at_most(std::chrono::milliseconds limit);

 private:
  std::string name_;
  bool terminal_ = false;
  bool own_group_ = false;
  std::chrono::steady_clock::time_point deadline_;
  int wall_limit_seconds_ = default_wall_limit_seconds;
  int pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1, terminal_fd_ = -1;
  std::string out_path_, err_path_;
};

// `environment` replaces the process environment entirely.
ExecutableRun run_executable(const std::string& name, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& environment = {});

// As run_executable, with standard output on a terminal (a pseudo-terminal in raw mode,
// so the bytes arrive as written) instead of a file.
ExecutableRun run_executable_on_terminal(const std::string& name, const std::vector<std::string>& args,
                                         const std::map<std::string, std::string>& environment = {});

std::filesystem::path executable_path(const std::string& name);

// Starts `argv` (its first element found on PATH unless it is a path) with standard input
// from /dev/null and standard output and error on the descriptors given (-1: this
// process's own); `environment` as NAME=value strings, or null for this process's. The
// process id, or -1 when it could not be started.
int spawn_process(const std::vector<std::string>& argv, const std::vector<std::string>* environment, int stdout_fd,
                  int stderr_fd, bool own_group = false);

// NAME=value strings for spawn_process.
std::vector<std::string> environment_strings(const std::map<std::string, std::string>& environment);

// A fresh empty directory under the system's temporary folder, removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  void write_file(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
// The names in a folder, sorted.
std::vector<std::string> entries_of(const std::filesystem::path& dir);

}  // namespace testing_support
