// The window under a real X server (Xvfb, started here when no display is set): key
// presses reach port 0x60 as set-1 codes, F12 saves the picture shown, the last screen
// waits for a key, and closing the window stops a running program with exit code 130.
#include <gtest/gtest.h>
#include <png.h>
#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/run.h"
#include "host/window.h"
#include "tests/host/vga_demo_program.h"
#include "tests/support/executable.h"
#include "tests/support/required_tool.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
// The system's display stack (D-Bus, Xlib, the GL driver SDL probes and unloads again)
// keeps state until the process ends; its allocations on the window's thread are not
// ours to find. The guest thread, where the machine runs, stays checked.
void ignore_display_library_leaks(bool ignore) {
  if (ignore)
    __lsan_disable();
  else
    __lsan_enable();
}
#else
void ignore_display_library_leaks(bool) {}
#endif

// An X server for the whole test program, when none is given.
class XServer {
 public:
  static bool available() {
    static XServer server;
    return server.ok_;
  }

 private:
  XServer() {
    const char* d = std::getenv("DISPLAY");
    if (d && *d) {
      ok_ = true;
      return;
    }
    // -displayfd: the server picks a free display number and writes it to the pipe, so
    // other servers on this machine are never touched.
    int fds[2];
    if (::pipe(fds) != 0) return;
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      ::close(fds[0]);
      return;
    }
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return;
    const std::string display = ":" + number;
    ::setenv("DISPLAY", display.c_str(), 1);
    ok_ = true;
  }
  ~XServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid_ = -1;
  bool ok_ = false;
};

int run_in_window(const pc::Program& program, std::vector<std::string> args = {}) {
  args.insert(args.begin(), "vga_demo");
  args.emplace_back("--no-gus");
  args.emplace_back("--scale=2");
  args = testing_support::with_virtual_time_limit(std::move(args));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return host::run_program(static_cast<int>(args.size()), argv.data(), {"vga_demo", "C:\\DEMO.EXE", program});
}

void push_key(SDL_Scancode code, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = code;
  SDL_PushEvent(&e);
}

void tap(SDL_Scancode code) {
  push_key(code, true);
  push_key(code, false);
}

struct PngShape {
  std::uint32_t width = 0, height = 0;
  bool indexed = false;
};

PngShape png_shape(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  PngShape s;
  if (png_image_begin_read_from_file(&image, path.c_str())) {
    s = {image.width, image.height, (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0};
    png_image_free(&image);
  }
  return s;
}

class WindowRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing_support::missing(XServer::available(), "no X display, and Xvfb is not on PATH or did not start")) return;
    // SDL's own renderer: no GPU driver is loaded (Xvfb has none), so the test is quick
    // and the sanitizers see only code that stays loaded.
    ::setenv("SDL_RENDER_DRIVER", "software", 0);
    ignore_display_library_leaks(true);
    old_dir_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  void TearDown() override {
    if (!old_dir_.empty()) fs::current_path(old_dir_);
    if (XServer::available()) ignore_display_library_leaks(false);
  }
  testing_support::TempDir dir_;
  fs::path old_dir_;
};

// Given the demo in a window that then waits for Esc on port 0x60, when F12 is pressed
// in mode 13h and in text mode, Esc is typed and, after the end, one more key, then the
// program saw Esc's press and release codes, two screenshots of the right kinds exist,
// and the run ends with the program's own exit code.
TEST_F(WindowRun, KeysReachThePortAndF12SavesThePictureShown) {
  std::vector<std::uint8_t> seen;
  // How far the program has got: the user acts on what is on the screen, whatever the
  // speed of this build.
  std::atomic<int> phase{0};
  auto wait_for = [&](int p) {
    while (phase.load() < p) std::this_thread::sleep_for(10ms);
    // A few pictures later, even where a sanitizer makes each present take 100 ms.
    std::this_thread::sleep_for(400ms);
  };
  std::thread user([&] {
    wait_for(1);
    tap(SDL_SCANCODE_F12);  // the bars
    phase.store(2);
    wait_for(3);
    tap(SDL_SCANCODE_F12);  // the text screen
    tap(SDL_SCANCODE_ESCAPE);
    wait_for(4);
    tap(SDL_SCANCODE_SPACE);  // closes the ended program's window
  });
  const int code = run_in_window([&](pc::Cpu& cpu) {
    vga_demo::wait_retraces(cpu, 1);
    cpu.bios().set_video_mode(0x13);
    auto a000 = cpu.video_memory(0xA000);
    for (std::uint32_t i = 0; i < 64000; ++i) a000[i] = static_cast<std::uint8_t>(i % 320);
    phase.store(1);
    while (phase.load() < 2) vga_demo::wait_retrace(cpu);
    vga_demo::wait_retraces(cpu, 10);  // the screenshot is taken
    cpu.bios().set_video_mode(0x03);
    static constexpr char text[] = "Press Esc\r\n";
    cpu.dos().write(1, {reinterpret_cast<const std::uint8_t*>(text), sizeof text - 1});
    phase.store(3);
    std::uint8_t last = cpu.in8(0x60);
    while (seen.size() < 2) {
      const std::uint8_t k = cpu.in8(0x60);
      if (k != last) seen.push_back(k);
      last = k;
    }
    phase.store(4);
    cpu.dos().terminate(3);
  });
  user.join();
  EXPECT_EQ(code, 3);
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{0x01, 0x81}));
  const PngShape bars = png_shape("vga_demo-shot-0001.png");
  EXPECT_EQ(bars.width, 320u);
  EXPECT_EQ(bars.height, 200u);
  EXPECT_TRUE(bars.indexed);
  const PngShape text = png_shape("vga_demo-shot-0002.png");
  EXPECT_EQ(text.width, 720u);
  EXPECT_EQ(text.height, 400u);
  EXPECT_FALSE(text.indexed);
}

TEST_F(WindowRun, ClosingTheWindowStopsARunningProgramWith130) {
  std::atomic<bool> running{false};
  std::thread user([&] {
    // The window is open once the program runs.
    while (!running.load()) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(200ms);
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
  });
  const int code = run_in_window([&](pc::Cpu& cpu) {
    running.store(true);
    for (;;) vga_demo::wait_retrace(cpu);
  });
  user.join();
  EXPECT_EQ(code, 130);
}

// The share of the display's pixels that are bright, from a grab of the whole screen.
double bright_share_of_screen() {
  SDL_Rect bounds{};
  if (SDL_GetDisplayBounds(0, &bounds) != 0) return -1;
  const std::string command = "ffmpeg -v error -f x11grab -video_size " + std::to_string(bounds.w) + "x" +
                              std::to_string(bounds.h) + " -i '" + std::getenv("DISPLAY") +
                              "' -frames:v 1 -f rawvideo -pix_fmt gray - 2>/dev/null";
  std::string gray;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) gray.append(buf, n);
    ::pclose(p);
  }
  if (gray.empty()) return -1;
  std::size_t bright = 0;
  for (char c : gray) bright += static_cast<unsigned char>(c) > 128;
  return static_cast<double>(bright) / static_cast<double>(gray.size());
}

// Given a white picture in a window, when F11 is pressed and pressed again, then the
// picture covers most of the screen and then only the window's part of it again, on
// Xvfb without any window manager to act on a full-screen request too.
TEST_F(WindowRun, F11FillsTheScreenAndBack) {
  if (testing_support::missing_commands({"ffmpeg"})) return;  // to grab the screen
  std::atomic<bool> running{false};
  double before = 0, full = 0, after = 0;
  std::thread user([&] {
    while (!running.load()) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(500ms);
    before = bright_share_of_screen();
    tap(SDL_SCANCODE_F11);
    std::this_thread::sleep_for(800ms);
    full = bright_share_of_screen();
    tap(SDL_SCANCODE_F11);
    std::this_thread::sleep_for(800ms);
    after = bright_share_of_screen();
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
  });
  const int code = run_in_window([&](pc::Cpu& cpu) {
    cpu.bios().set_video_mode(0x13);
    auto a000 = cpu.video_memory(0xA000);
    std::fill(a000.begin(), a000.begin() + 64000, std::uint8_t{15});
    running.store(true);
    for (;;) vga_demo::wait_retrace(cpu);
  });
  user.join();
  EXPECT_EQ(code, 130);
  ASSERT_GE(before, 0) << "no screen grab (ffmpeg's x11grab)";
  // The window at --scale=2 is 640 x 480 of the 1280 x 1024 screen: under a quarter.
  EXPECT_LT(before, 0.3);
  EXPECT_GT(full, 0.7);
  EXPECT_LT(after, 0.3);
}

struct WindowStatsLine {
  std::string output;  // "surface ..." or "renderer ..."
  std::uint64_t pictures = 0, presents = 0;
};

// The --window-stats line in what the run printed on stderr.
WindowStatsLine parse_window_stats(const std::string& err) {
  WindowStatsLine w;
  const std::size_t at = err.find("vga_demo: window: ");
  if (at == std::string::npos) return w;
  const std::string line = err.substr(at + 18, err.find('\n', at) - at - 18);
  w.output = line.substr(0, line.find(' '));
  const std::size_t presents = line.rfind(" presents");
  const std::size_t pictures = line.rfind(" pictures");
  if (presents == std::string::npos || pictures == std::string::npos) return w;
  const std::size_t p0 = line.rfind(' ', pictures - 1) + 1;
  const std::size_t q0 = line.rfind(' ', presents - 1) + 1;
  w.pictures = std::stoull(line.substr(p0, pictures - p0));
  w.presents = std::stoull(line.substr(q0, presents - q0));
  return w;
}

// Given a program that shows one picture for a second and then a new one at every
// retrace (70 a second) for a second, when it runs in a window drawn either way, then
// the window presents only when there is something new (not at every display frame
// of the still second), at most once a display frame, and does keep up with the
// moving second.
TEST_F(WindowRun, PresentsOnlyNewPicturesAndAtMostOnceADisplayFrame) {
  for (const char* output : {"surface", "renderer"}) {
    SCOPED_TRACE(output);
    std::atomic<bool> ended{false};
    std::thread user([&] {
      while (!ended.load()) std::this_thread::sleep_for(10ms);
      std::this_thread::sleep_for(100ms);
      tap(SDL_SCANCODE_SPACE);  // closes the ended program's window
    });
    testing::internal::CaptureStderr();
    const int code = run_in_window(
        [&](pc::Cpu& cpu) {
          cpu.bios().set_video_mode(0x13);
          auto a000 = cpu.video_memory(0xA000);
          for (std::uint32_t i = 0; i < 64000; ++i) a000[i] = static_cast<std::uint8_t>(i % 320);
          vga_demo::wait_retraces(cpu, 70);
          for (int n = 0; n < 70; ++n) {
            // Asked for again: the display then knows it may have changed.
            cpu.video_memory(0xA000)[static_cast<std::uint32_t>(n) * 321] ^= 0xFF;
            vga_demo::wait_retrace(cpu);
          }
          ended.store(true);
          cpu.dos().terminate(0);
        },
        {"--window-stats", std::string("--video=") + output});
    const std::string err = testing::internal::GetCapturedStderr();
    user.join();
    EXPECT_EQ(code, 0) << err;
    const WindowStatsLine w = parse_window_stats(err);
    EXPECT_EQ(w.output, output) << err;
    // 70 moving pictures and a few around them (the first text screen, the bars, the
    // last screen); a present more for each time the window was mapped or exposed.
    EXPECT_GE(w.pictures, 70u) << err;
    EXPECT_LE(w.pictures, 76u) << err;
    EXPECT_LE(w.presents, w.pictures + 3) << err;
    // 70 pictures in a second on a display of 60 frames (Xvfb's, or the window's own
    // default): whole pictures are left out rather than all shown, but most are shown.
    EXPECT_LE(w.presents, 6u + 61u) << err;
    EXPECT_GE(w.presents, 30u) << err;
  }
}

// Given a program that has ended, its last screen waiting for a key, when Ctrl-C comes
// (SIGINT), then the wait ends, with the program's own exit code: Ctrl-C never leaves a
// window a terminal cannot close.
TEST_F(WindowRun, CtrlCEndsTheWaitOfTheLastScreen) {
  std::atomic<bool> ended{false}, returned{false};
  std::thread user([&] {
    while (!ended.load()) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(200ms);
    std::raise(SIGINT);  // run_program's handler asks the machine to stop
    for (int i = 0; i < 500 && !returned.load(); ++i) std::this_thread::sleep_for(10ms);
    if (!returned.load()) {  // still waiting: close it, for the test to report
      SDL_Event e{};
      e.type = SDL_QUIT;
      SDL_PushEvent(&e);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  const int code = run_in_window([&](pc::Cpu& cpu) {
    vga_demo::wait_retraces(cpu, 2);
    ended.store(true);
    cpu.dos().terminate(3);
  });
  returned.store(true);
  user.join();
  EXPECT_EQ(code, 3);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << "the window waited on after Ctrl-C";
}

TEST(WindowKeys, HostKeysMapToSet1MakeCodes) {
  struct Case {
    SDL_Scancode key;
    std::uint16_t code;
  };
  const Case cases[] = {{SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_A, 0x1E},      {SDL_SCANCODE_RETURN, 0x1C},
                        {SDL_SCANCODE_SPACE, 0x39},  {SDL_SCANCODE_F10, 0x44},    {SDL_SCANCODE_UP, 0xE048},
                        {SDL_SCANCODE_RCTRL, 0xE01D}, {SDL_SCANCODE_F12, 0x0000}};  // F12 is the host's
  for (const Case& c : cases) EXPECT_EQ(host::set1_scancode(c.key), c.code) << SDL_GetScancodeName(c.key);
}

}  // namespace
