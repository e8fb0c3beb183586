// The captures end on the screen the program left: a program that switches to text mode,
// prints its last words and ends at once, before any retrace shows them, still has them
// as the frame dump's last picture and as the recording's last 3 s.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "host/run.h"
#include "tests/host/vga_demo_program.h"
#include "tests/support/executable.h"
#include "tests/support/required_tool.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// A white mode 13h screen for a few retraces, then text mode and the words, then the end.
void ends_in_text(pc::Cpu& cpu) {
  cpu.bios().set_video_mode(0x13);
  auto a000 = cpu.video_memory(0xA000);
  std::fill(a000.begin(), a000.begin() + 320 * 200, std::uint8_t{15});
  vga_demo::wait_retraces(cpu, 20);
  cpu.bios().set_video_mode(0x03);
  static constexpr std::string_view words = "The end.\r\n";
  cpu.dos().write(1, {reinterpret_cast<const std::uint8_t*>(words.data()), words.size()});
  cpu.dos().terminate(0);
}

int run_ends_in_text(std::vector<std::string> args) {
  args.insert(args.begin(), "ends_in_text");
  args = testing_support::with_virtual_time_limit(std::move(args));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return host::run_program(static_cast<int>(args.size()), argv.data(), {"ends_in_text", "C:\\END.EXE", &ends_in_text});
}

std::pair<std::uint32_t, std::uint32_t> png_size(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {0, 0};
  png_image_free(&image);
  return {image.width, image.height};
}

std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

TEST(CaptureLastScreen, FrameDumpEndsWithTheTextScreen) {
  TempDir dir;
  ASSERT_EQ(run_ends_in_text({"--headless", "--no-gus", "--dump-frames", (dir / "frames").string()}), 0);
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir / "frames")) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 2u);
  EXPECT_EQ(png_size(files.back()), (std::pair<std::uint32_t, std::uint32_t>{720, 400})) << files.back();
  EXPECT_EQ(png_size(files[files.size() - 2]), (std::pair<std::uint32_t, std::uint32_t>{320, 200}));
}

TEST(CaptureLastScreen, RecordingHoldsTheTextScreenThreeSeconds) {
  if (testing_support::missing_commands({"ffmpeg", "ffprobe"})) return;
  TempDir dir;
  const fs::path video = dir / "run.mp4";
  testing::internal::CaptureStderr();
  const int code = run_ends_in_text({"--headless", "--no-gus", "--record", video.string()});
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(code, 0) << err;
  const double run_s = 20.0 / 70.086;
  const double duration = std::stod(
      command_output("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + video.string() + "'"));
  EXPECT_NEAR(duration, run_s + 3.0, 0.1);
  // The last frames are the dark text screen, not the white picture before it.
  for (const char* from_end : {"-0.2", "-2.8"}) {
    const std::string gray = command_output(std::string("ffmpeg -v error -sseof ") + from_end + " -i '" +
                                            video.string() + "' -frames:v 1 -f rawvideo -pix_fmt gray -");
    ASSERT_FALSE(gray.empty()) << from_end;
    const double mean = std::accumulate(gray.begin(), gray.end(), 0.0,
                                        [](double s, char c) { return s + static_cast<unsigned char>(c); }) /
                        static_cast<double>(gray.size());
    EXPECT_LT(mean, 40) << from_end;
  }
  EXPECT_NE(err.find("record: 3 of 3 s"), std::string::npos) << err;
}

}  // namespace
