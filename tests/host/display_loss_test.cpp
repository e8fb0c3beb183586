// The display going away under a running window (the X server ends): the run stops as
// when the window is closed, exit 130, with its output files finished; and a display
// that cannot be opened never gives a window nobody sees.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/executable.h"
#include "tests/support/required_tool.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::TempDir;

// An X server of this test's own. Its number is picked at random from a range no other
// server here uses: servers started elsewhere on this machine, even in other process
// namespaces, share /tmp/.X11-unix and may take the lowest free numbers at the same time.
struct OwnXServer {
  pid_t pid = -1;
  std::string display;
  OwnXServer() {
    std::random_device random;
    for (int attempt = 0; attempt < 3 && display.empty(); ++attempt) {
      const std::string number = std::to_string(400 + random() % 4000);
      if (fs::exists("/tmp/.X11-unix/X" + number)) continue;
      pid = testing_support::spawn_process(
          {"Xvfb", ":" + number, "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset"}, nullptr, -1,
          ::open("/dev/null", O_WRONLY));
      if (pid <= 0) return;
      for (int i = 0; i < 500 && !fs::exists("/tmp/.X11-unix/X" + number); ++i) std::this_thread::sleep_for(20ms);
      if (fs::exists("/tmp/.X11-unix/X" + number))
        display = ":" + number;
      else
        stop();
    }
  }
  void stop() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
  ~OwnXServer() { stop(); }
};

// The sanitizers' settings (the leak suppressions for the display libraries among
// them) reach the program under test, whose environment is otherwise set here.
std::map<std::string, std::string> with_sanitizer_settings(std::map<std::string, std::string> env) {
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* v = std::getenv(name)) env[name] = v;
  return env;
}

int wait_exit(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(20ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

TEST(DisplayLoss, ServerEndingStopsTheRunWith130AndFinishesTheWav) {
  OwnXServer x;
  if (testing_support::missing(!x.display.empty(), "no X server: Xvfb is not on PATH, or did not start")) return;
  TempDir dir;
  const fs::path wav = dir / "run.wav", err_path = dir / "err.txt";
  const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::vector<std::string> env = testing_support::environment_strings(
      with_sanitizer_settings({{"DISPLAY", x.display},
                               {"SDL_AUDIODRIVER", "dummy"},
                               {"SDL_RENDER_DRIVER", "software"},
                               {"PATH", "/usr/bin:/bin"},
                               {"HOME", dir.path().string()}}));
  std::vector<std::string> argv{testing_support::executable_path("intro").string()};
  for (const std::string& a : testing_support::with_virtual_time_limit(
           {"--dir", dir.path().string(), "--scale", "1", "--wav", wav.string()}))
    argv.push_back(a);
  const pid_t intro = testing_support::spawn_process(argv, &env, ::open("/dev/null", O_WRONLY), err_fd);
  ASSERT_GT(intro, 0) << x.display;
  // The window is up and the machine running once the WAV's sound has begun.
  const auto started = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - started < 20s) {
    std::error_code ec;
    const auto size = fs::file_size(wav, ec);
    if (!ec && size > 44 + 44100 * 4 / 2) break;
    std::this_thread::sleep_for(20ms);
  }
  x.stop();
  const int code = wait_exit(intro, 30s);
  ::close(err_fd);
  const std::string err = testing_support::read_file(err_path);
  EXPECT_EQ(code, 130) << err;
  EXPECT_NE(err.find("connection to the display was lost"), std::string::npos) << err;
  // The header counts every byte of sound that follows it.
  const std::string bytes = testing_support::read_file(wav);
  ASSERT_GT(bytes.size(), 44u);
  const auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
  };
  EXPECT_EQ(u32(40), bytes.size() - 44);
  EXPECT_EQ(u32(4), bytes.size() - 8);
}

// A display named but not there: said on stderr, and the run goes on headless at the
// pace a window would have had, never in a window nobody sees.
TEST(DisplayLoss, DisplayThatCannotBeOpenedRunsHeadlessInRealTime) {
  TempDir dir;
  const auto started = std::chrono::steady_clock::now();
  const auto r = testing_support::run_executable(
      "intro", {"--dir", dir.path().string(), "--max-seconds", "1"},
      with_sanitizer_settings({{"DISPLAY", ":77777"}, {"SDL_AUDIODRIVER", "dummy"}, {"PATH", "/usr/bin:/bin"}}));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(r.exit_code, 124) << r.standard_error;
  EXPECT_NE(r.standard_error.find("DISPLAY=:77777 cannot be opened"), std::string::npos) << r.standard_error;
  EXPECT_NE(r.standard_error.find("running headless, in real time"), std::string::npos) << r.standard_error;
  EXPECT_GE(took, 900ms);  // paced, as in a window; the fast mode takes a fraction of it
}

}  // namespace
