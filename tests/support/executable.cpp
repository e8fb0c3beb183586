#include "tests/support/executable.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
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
  std::vector<std::string> argv_s = argv;
  std::vector<char*> argv_p;
  for (auto& a : argv_s) argv_p.push_back(a.data());
  argv_p.push_back(nullptr);
  std::vector<std::string> env_s = environment ? *environment : std::vector<std::string>{};
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (own_group) {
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

StartedExecutable::StartedExecutable(const std::string& name, const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& environment, bool terminal,
                                     bool own_group)
    : terminal_(terminal), own_group_(own_group) {
  // Output goes to temporary files, so a large output never blocks on a full pipe.
  char out_path[] = "/tmp/molk-out-XXXXXX";
  char err_path[] = "/tmp/molk-err-XXXXXX";
  int out_fd = ::mkstemp(out_path);
  err_fd_ = ::mkstemp(err_path);
  if (out_fd < 0 || err_fd_ < 0) throw std::runtime_error("mkstemp failed");
  err_path_ = err_path;
  int program_side = out_fd;
  if (terminal) {
    if (::openpty(&terminal_fd_, &program_side, nullptr, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty failed");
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
  argv.insert(argv.end(), args.begin(), args.end());
  const std::vector<std::string> env = environment_strings(environment);
  const int pid = spawn_process(argv, &env, program_side, err_fd_, own_group);
  // The terminal's program side is the program's alone: reading our side then ends (with
  // EIO) once the program has gone.
  if (terminal) ::close(program_side);
  if (pid < 0) throw std::runtime_error("cannot start " + path);
  pid_ = pid;
}

StartedExecutable::~StartedExecutable() {
  if (pid_ > 0) wait();
}

ExecutableRun StartedExecutable::wait() {
  ExecutableRun r;
  if (pid_ <= 0) return r;
  if (terminal_) {
    r.standard_output = slurp_fd(terminal_fd_);
    ::close(terminal_fd_);
  }
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write_file(const std::string& name, const std::string& bytes) const {
  std::ofstream(path_ / name, std::ios::binary) << bytes;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace testing_support
