#include "tests/support/executable.h"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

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

namespace {

ExecutableRun run_with_stdout(const std::string& name, const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& environment, bool terminal) {
  // Output goes to temporary files, so a large output never blocks on a full pipe.
  char out_path[] = "/tmp/molk-out-XXXXXX";
  char err_path[] = "/tmp/molk-err-XXXXXX";
  int out_fd = ::mkstemp(out_path);
  const int err_fd = ::mkstemp(err_path);
  if (out_fd < 0 || err_fd < 0) throw std::runtime_error("mkstemp failed");
  int terminal_fd = -1;  // the terminal's own side, read while the program runs
  if (terminal) {
    int program_side = -1;
    if (::openpty(&terminal_fd, &program_side, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    termios raw{};
    ::tcgetattr(program_side, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(program_side, TCSANOW, &raw);
    ::close(out_fd);
    ::unlink(out_path);
    out_fd = program_side;
  }

  const std::string path = executable_path(name).string();
  std::vector<std::string> argv_s{path};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s;
  for (const auto& [k, v] : environment) env_s.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_s) envp.push_back(s.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + path);
  ExecutableRun r;
  if (terminal) {
    // Once the program has gone, reading the terminal's side ends (with EIO).
    ::close(out_fd);
    r.standard_output = slurp_fd(terminal_fd);
    ::close(terminal_fd);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);

  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!terminal) {
    ::lseek(out_fd, 0, SEEK_SET);
    r.standard_output = slurp_fd(out_fd);
    ::close(out_fd);
    ::unlink(out_path);
  }
  ::lseek(err_fd, 0, SEEK_SET);
  r.standard_error = slurp_fd(err_fd);
  ::close(err_fd);
  ::unlink(err_path);
  return r;
}

}  // namespace

ExecutableRun run_executable(const std::string& name, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& environment) {
  return run_with_stdout(name, args, environment, false);
}

ExecutableRun run_executable_on_terminal(const std::string& name, const std::vector<std::string>& args,
                                         const std::map<std::string, std::string>& environment) {
  return run_with_stdout(name, args, environment, true);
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
