/*
 * Starts built programs as child processes for the tests and collects their output and how they
 * ended. The constructor prepares the output descriptors, builds arguments and environment, and
 * hands them to spawn_process(); wait() then collects the output, reaps the child and releases
 * files and descriptors. pid_ carries the state: positive while a child is still to be reaped, -1
 * afterwards. wait_at_most() only watches or kills the child and leaves the collecting to wait(),
 * as does the destructor. The rest is temporary-folder and file-reading help.
 */
#include "tests/support/executable.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <stdexcept>

extern char** environ;

namespace testing_support {

std::filesystem::path executable_path(const std::string& name) { return std::filesystem::path(MOLK_BIN_DIR) / name; }

namespace {

std::string slurp_fd(int fd) {
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

}  // namespace

int spawn_process(const std::vector<std::string>& argv, const std::vector<std::string>* environment, int stdout_fd,
                  int stderr_fd, bool own_group) {
  // The spawn call wants writable char pointers, so they point into local copies. The copies must
  // not change or go away before the call returns.
  std::vector<std::string> argv_s = argv;
  std::vector<char*> argv_p;
  for (auto& a : argv_s) argv_p.push_back(a.data());
  argv_p.push_back(nullptr);
  std::vector<std::string> env_s = environment ? *environment : std::vector<std::string>{};
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  // An empty list still gives a valid, empty environment; only a null `environment` falls back to
  // this process's own.
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (own_group) {
    // Group 0 means a new group whose id is the child's pid, which is what makes kill(-pid) reach
    // it.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  }
  pid_t pid = -1;
  const int rc =
      posix_spawnp(&pid, argv_s[0].c_str(), &actions, &attributes, argv_p.data(), environment ? envp.data() : environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

std::vector<std::string> environment_strings(const std::map<std::string, std::string>& environment) {
  std::vector<std::string> out;
  for (const auto& [name, value] : environment) out.push_back(name + "=" + value);
  return out;
}

std::vector<std::string> with_virtual_time_limit(std::vector<std::string> args) {
  // Both spellings count as given, "--max-seconds 5" and "--max-seconds=5"; otherwise {"-x"}
  // becomes {"-x", "--max-seconds", "300"}.
  for (const std::string& a : args)
    if (a == "--max-seconds" || a.starts_with("--max-seconds=")) return args;
  args.insert(args.end(), {"--max-seconds", default_max_virtual_seconds});
  return args;
}

StartedExecutable::StartedExecutable(const std::string& name, const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& environment, bool terminal,
                                     bool own_group, int wall_limit_seconds, bool virtual_limit)
    : name_(name),
      terminal_(terminal),
      own_group_(own_group),
      deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(wall_limit_seconds)),
      wall_limit_seconds_(wall_limit_seconds) {
  // Output goes to temporary files, so a large output never blocks on a full pipe.
  char out_path[] = "/tmp/molk-out-XXXXXX";
  char err_path[] = "/tmp/molk-err-XXXXXX";
  // mkstemp writes the chosen name over the X's, so the paths are writable arrays and are copied
  // only afterwards.
  int out_fd = ::mkstemp(out_path);
  err_fd_ = ::mkstemp(err_path);
  if (out_fd < 0 || err_fd_ < 0) throw std::runtime_error("mkstemp failed");
  err_path_ = err_path;
  int program_side = out_fd;
  if (terminal) {
    if (::openpty(&terminal_fd_, &program_side, nullptr, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty failed");
    // Without raw mode the terminal would turn each "\n" written into "\r\n". The temporary output
    // file is not needed here; standard error still goes to its own.
    termios raw{};
    ::tcgetattr(program_side, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(program_side, TCSANOW, &raw);
    ::close(out_fd);
    ::unlink(out_path);
  } else {
    out_fd_ = out_fd;
    out_path_ = out_path;
  }

  const std::string path = executable_path(name).string();
  std::vector<std::string> argv{path};
  const bool takes_max_seconds = virtual_limit && (name == "intro" || name == "adscroll");
  const std::vector<std::string> limited = takes_max_seconds ? with_virtual_time_limit(args) : args;
  argv.insert(argv.end(), limited.begin(), limited.end());
  const std::vector<std::string> env = environment_strings(environment);
  const int pid = spawn_process(argv, &env, program_side, err_fd_, own_group);
  // The terminal's program side is the program's alone: reading our side then ends (with
  // EIO) once the program has gone.
  if (terminal) ::close(program_side);
  if (pid < 0) throw std::runtime_error("cannot start " + path);
  pid_ = pid;
}

StartedExecutable::~StartedExecutable() {
  // A test that never waited still blocks here until the program ends or its wall limit kills it,
  // so no child or temporary file is left behind.
  if (pid_ > 0) wait();
}

ExecutableRun StartedExecutable::wait() {
  ExecutableRun r;
  if (pid_ <= 0) return r;
  // Acts once per wait(), as both loops below can reach it. The failure it records does not stop
  // the test, so the output so far is still collected.
  const auto overstay = [&] {
    if (r.overstayed) return;
    r.overstayed = true;
    ::kill(own_group_ ? -pid_ : pid_, SIGKILL);
    ADD_FAILURE() << name_ << " still ran after " << wall_limit_seconds_ << " s of wall time and was killed";
  };
  if (terminal_) {
    // Read as the bytes come, so a run that never ends cannot hold the test here.
    for (;;) {
      // A deadline already past gives a negative number, which poll would take as "wait forever";
      // hence the clamp to 0.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
      pollfd p{terminal_fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        if (r.overstayed) break;  // killed a second ago, and still nothing to read
        overstay();
        // One more second to drain what was written before the kill. Another process may still
        // hold the terminal open, so the end of output may never come.
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        continue;
      }
      char buf[65536];
      const ssize_t n = ready > 0 ? ::read(terminal_fd_, buf, sizeof buf) : -1;
      if (n <= 0) break;
      r.standard_output.append(buf, static_cast<std::size_t>(n));
    }
    ::close(terminal_fd_);
  }
  int status = 0;
  // Polled rather than blocking, so the deadline is still checked; on a terminal this covers a
  // program that closed its output but runs on.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline_) {
      overstay();
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // From here a second wait() returns an empty result with exit code -1, and the destructor does
  // nothing.
  pid_ = -1;
  // A run killed by SIGKILL (9) reports 137.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The child wrote through a duplicate of this descriptor, which shares its file offset, so it
  // must be rewound before reading.
  if (!terminal_) {
    ::lseek(out_fd_, 0, SEEK_SET);
    r.standard_output = slurp_fd(out_fd_);
    ::close(out_fd_);
    ::unlink(out_path_.c_str());
  }
  ::lseek(err_fd_, 0, SEEK_SET);
  r.standard_error = slurp_fd(err_fd_);
  ::close(err_fd_);
  ::unlink(err_path_.c_str());
  return r;
}

ExecutableRun StartedExecutable::wait_at_most(std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  bool timed_out = false;
  // Peeked at without reaping, so wait() below still finds it.
  siginfo_t info{};
  while (pid_ > 0) {
    // With WNOHANG the call also returns 0 while the child is running, so a si_pid that stays 0 is
    // what tells "not yet".
    info.si_pid = 0;
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) break;
    if (std::chrono::steady_clock::now() >= give_up) {
      ::kill(own_group_ ? -pid_ : pid_, SIGKILL);
      timed_out = true;
      break;
    }
    ::usleep(5000);
  }
  ExecutableRun r = wait();
  // Set last because wait() builds a fresh result.
  r.timed_out = timed_out;
  return r;
}

ExecutableRun run_executable(const std::string& name, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& environment) {
  return StartedExecutable(name, args, environment).wait();
}

ExecutableRun run_executable_on_terminal(const std::string& name, const std::vector<std::string>& args,
                                         const std::map<std::string, std::string>& environment) {
  return StartedExecutable(name, args, environment, true).wait();
}

TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() / ("molk-test-" + std::to_string(rd()) + std::to_string(::getpid()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form does not throw on a failed removal, which would end the test program from
  // a destructor.
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write_file(const std::string& name, const std::string& bytes) const {
  std::ofstream(path_ / name, std::ios::binary) << bytes;
}

std::string read_file(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> entries_of(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  // Subfolders are listed by name but not entered. The iteration order is unspecified, hence the
  // sort; a missing folder throws.
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testing_support
