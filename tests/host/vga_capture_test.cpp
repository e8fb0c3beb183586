// Capture from a headless run: the frame lines of the trace, the PNG frame dump and the
// video recorded through ffmpeg; and the sharp scaler they rely on.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/picture.h"
#include "host/run.h"
#include "tests/host/vga_demo_program.h"
#include "tests/support/executable.h"
#include "tests/support/machine_harness.h"
#include "tests/support/required_tool.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

int run_demo(std::vector<std::string> args, int hold_retraces = 3) {
  args.insert(args.begin(), "vga_demo");
  args = testing_support::with_virtual_time_limit(std::move(args));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return host::run_program(static_cast<int>(args.size()), argv.data(),
                           {"vga_demo", "C:\\DEMO.EXE", [hold_retraces](pc::Cpu& cpu) {
                              vga_demo::demo_program(cpu, hold_retraces);
                            }});
}

struct DecodedPng {
  std::uint32_t width = 0, height = 0;
  bool indexed = false;
  std::vector<std::uint8_t> rgb;
};

DecodedPng read_png(const fs::path& path) {
  DecodedPng d;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return d;
  d.width = image.width;
  d.height = image.height;
  d.indexed = image.format & PNG_FORMAT_FLAG_COLORMAP;
  image.format = PNG_FORMAT_RGB;
  d.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr)) d.rgb.clear();
  return d;
}

struct FrameLine {
  std::int64_t at_us;
  std::uint64_t number;
  std::uint32_t crc;
};

std::vector<FrameLine> frame_lines(const std::string& trace) {
  std::vector<FrameLine> lines;
  for (const std::string& l : testing_support::trace_lines(trace, {"frame"})) {
    FrameLine f{};
    char event[16];
    std::sscanf(l.c_str(), "%ld %15s %lu %x", &f.at_us, event, &f.number, &f.crc);
    lines.push_back(f);
  }
  return lines;
}

// Given the demo (power-on screen, bars, bars with a new colour, text), when it runs
// headless with a trace and a frame dump, then each of the four pictures has one frame
// line and one PNG named by its number and time, whose pixels hash to the line's CRC.
TEST(VgaCapture, DumpedFramesMatchTheTracesFrameLines) {
  TempDir dir;
  const fs::path frames = dir / "frames";
  const fs::path trace = dir / "trace.txt";
  ASSERT_EQ(run_demo({"--headless", "--trace", trace.string(), "--dump-frames", frames.string()}), 0);

  const auto lines = frame_lines(testing_support::read_file(trace));
  ASSERT_EQ(lines.size(), 4u);
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(frames)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), lines.size());

  struct Expected {
    std::uint32_t width, height;
    bool indexed;
  };
  const Expected shapes[] = {{720, 400, false}, {320, 200, true}, {320, 200, true}, {720, 400, false}};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].number, i + 1);
    char name[64];
    std::snprintf(name, sizeof name, "%06lu-%ld.png", lines[i].number, lines[i].at_us);
    EXPECT_EQ(files[i].filename().string(), name);
    const DecodedPng png = read_png(files[i]);
    EXPECT_EQ(png.width, shapes[i].width) << name;
    EXPECT_EQ(png.height, shapes[i].height);
    EXPECT_EQ(png.indexed, shapes[i].indexed);
    pc::VgaPicture view;
    view.rgb = png.rgb;
    EXPECT_EQ(host::picture_crc(view), lines[i].crc) << name;
  }
  // The pictures change at a retrace start: frame lines sit on the 70 Hz raster.
  for (const FrameLine& l : lines) {
    const pc::TimePs into_frame = (l.at_us * pc::ps_per_us) % pc::Vga::frame_ps;
    EXPECT_NEAR(static_cast<double>(into_frame), 412.0 * pc::Vga::line_ps, 1e6) << l.number;
  }
  // The bars: colour index per pixel, the border in colour 15 turning red.
  const DecodedPng bars = read_png(files[1]);
  const DecodedPng red = read_png(files[2]);
  EXPECT_EQ(bars.rgb[0], 255);
  EXPECT_EQ(bars.rgb[1], 255);
  EXPECT_EQ(red.rgb[0], 255);
  EXPECT_EQ(red.rgb[1], 0);
}

// A DAC level of 6 bits is shown as round(v x 255 / 63): 32 is 130, not 129, and the
// ends are 0 and 255. The dumped picture holds the 8-bit values exactly.
TEST(VgaCapture, DumpedFramesShowTheDacLevelsRounded) {
  struct Level {
    std::uint8_t six_bit, eight_bit;
  };
  const Level levels[] = {{0, 0}, {1, 4}, {16, 65}, {31, 125}, {32, 130}, {62, 251}, {63, 255}};
  TempDir dir;
  const fs::path frames = dir / "frames";
  std::vector<std::string> args{"dac_levels", "--headless", "--max-seconds", "5", "--dump-frames", frames.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int code = host::run_program(static_cast<int>(args.size()), argv.data(),
                                     {"dac_levels", "C:\\DAC.EXE", [&levels](pc::Cpu& cpu) {
                                        cpu.bios().set_video_mode(0x13);
                                        // Entry k + 1 is grey at level k; a band of 40 pixels each.
                                        for (std::uint8_t k = 0; k < std::size(levels); ++k) {
                                          cpu.out8(0x3C8, static_cast<std::uint8_t>(k + 1));
                                          for (int c = 0; c < 3; ++c) cpu.out8(0x3C9, levels[k].six_bit);
                                        }
                                        auto a000 = cpu.video_memory(0xA000);
                                        for (std::uint32_t i = 0; i < 320 * 200; ++i)
                                          a000[i] = static_cast<std::uint8_t>(1 + std::min<std::uint32_t>(i % 320 / 40, 6));
                                        vga_demo::wait_retraces(cpu, 2);
                                        cpu.dos().terminate(0);
                                      }});
  ASSERT_EQ(code, 0);
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(frames)) files.push_back(e.path());
  ASSERT_FALSE(files.empty());
  const DecodedPng picture = read_png(*std::max_element(files.begin(), files.end()));
  ASSERT_EQ(picture.width, 320u);
  ASSERT_EQ(picture.rgb.size(), 320u * 200 * 3);
  for (std::size_t k = 0; k < std::size(levels); ++k) {
    const std::size_t pixel = 100 * 320 + 40 * k + 20;
    for (std::size_t c = 0; c < 3; ++c)
      EXPECT_EQ(picture.rgb[pixel * 3 + c], levels[k].eight_bit) << "6-bit " << int{levels[k].six_bit};
  }
}

TEST(VgaCapture, AFolderThatCannotBeMadeIsAHostError) {
  TempDir dir;
  dir.write_file("file", "x");
  testing::internal::CaptureStderr();
  const int code = run_demo({"--headless", "--dump-frames", (dir / "file" / "frames").string()});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 64);
  EXPECT_NE(err.find("--dump-frames"), std::string::npos) << err;
}

std::string ffprobe(const fs::path& file) {
  const std::string command =
      "ffprobe -v error -show_entries stream=codec_type,duration -of csv=p=0 '" + file.string() + "' 2>&1";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

// Given a run stopped after 2 s of virtual time, when it is recorded, then the file has
// a video and an audio stream of the run's length, with or without a card.
TEST(VgaCapture, RecordingHasVideoAndSoundOfTheRunsLength) {
  if (testing_support::missing_commands({"ffmpeg", "ffprobe"})) return;
  for (const char* card : {"--no-gus", "--gus-port=240"}) {
    TempDir dir;
    const fs::path video = dir / "run.mp4";
    testing::internal::CaptureStderr();
    const int code = run_demo({"--headless", "--max-seconds", "2", card, "--record", video.string()}, 200);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(code, 124) << err;
    EXPECT_NE(err.find("record: 2 of 2 s"), std::string::npos) << "progress on stderr: " << err;
    std::istringstream probe(ffprobe(video));
    std::set<std::string> kinds;
    for (std::string line; std::getline(probe, line);) {
      const auto comma = line.find(',');
      ASSERT_NE(comma, std::string::npos) << line;
      const std::string kind = line.substr(0, comma);
      kinds.insert(kind);
      // Within a frame of video and an AAC frame of sound of the 2 s run.
      EXPECT_NEAR(std::stod(line.substr(comma + 1)), 2.0, 0.04) << kind << " " << card;
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"audio", "video"})) << card;
  }
}

// ---------------------------------------------------------------------------------------
// Sharp scaling

TEST(VgaSharpScaler, IntegerFactorsRepeatPixelsAndOthersBlendOnlyAtSeams) {
  // A 2 x 1 picture: black, white.
  const std::vector<std::uint8_t> src = {0, 0, 0, 255, 255, 255};
  struct Case {
    std::uint32_t out_w;
    std::vector<std::uint8_t> expected_red;
  };
  const Case cases[] = {
      {4, {0, 0, 255, 255}},
      {6, {0, 0, 0, 255, 255, 255}},
      {5, {0, 0, 128, 255, 255}},  // 2.5x: prescale 3, only the middle dot is a seam
  };
  host::SharpScaler scaler;
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out(c.out_w * 2 * 3);
    scaler.scale(2, 1, src, c.out_w, 2, out);
    for (std::uint32_t y = 0; y < 2; ++y)
      for (std::uint32_t x = 0; x < c.out_w; ++x)
        EXPECT_EQ(out[(y * c.out_w + x) * 3], c.expected_red[x]) << "width " << c.out_w << " x " << x;
  }
}

}  // namespace
