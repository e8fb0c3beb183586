// The wide text screen and the scroll loop, seen through the bus trace and the machine.
#include "adscroll/scroller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "adscroll/screen_data.h"
#include "pc/dos.h"
#include "tests/adscroll/scroller_fixture.h"

namespace {

using namespace scroller_test;

// The positions the loop should show, built without the program's own rule: up from 4 to
// 1080 in fours, back down to 4, up again, each end repeated.
std::vector<int> expected_positions(std::size_t count) {
  std::vector<int> p;
  while (p.size() < count) {
    for (int x = 4; x <= 1080; x += 4) p.push_back(x);
    for (int x = 1080; x >= 4; x -= 4) p.push_back(x);
  }
  p.resize(count);
  return p;
}

pc::MachineConfig stopping_after_seconds(double seconds, std::vector<pc::KeyEvent> keys = {}) {
  pc::MachineConfig config;
  config.stop_at_ps = pc::seconds_to_ps(seconds);
  config.keys = std::move(keys);
  return config;
}

// Given no key, when the scroller runs for 9 s of virtual time, then the frames show
// 4, 8, ..., 1080, 1080, 1076, ..., 4, 4, 8, ...: 270 frames a sweep, 0 never.
TEST(ScrollLoop, PositionsSweepToAndFroWithEachEndShownTwice) {
  ScrollerMachine m(stopping_after_seconds(9.0));
  const pc::RunResult r = m.run();
  EXPECT_EQ(r.reason, pc::StopReason::time_limit);

  const auto frames = shown_frames(parse_trace(m.trace()));
  ASSERT_GT(frames.size(), 600u);  // beyond the second turn
  std::vector<int> shown;
  for (const auto& f : frames) shown.push_back(f.position());
  EXPECT_EQ(shown, expected_positions(frames.size()));
  EXPECT_EQ(shown[269], 1080);
  EXPECT_EQ(shown[270], 1080);
  EXPECT_EQ(shown[539], 4);
  EXPECT_EQ(shown[540], 4);
  EXPECT_EQ(shown[541], 8);
}

// Given the scroll under way, then each frame's panning goes in within a few
// microseconds after a retrace begins, and the frames are one retrace apart: the loop
// is paced by the display alone, one position per retrace.
TEST(ScrollLoop, OneFramePerRetraceWithThePanningRightAfterItBegins) {
  ScrollerMachine m(stopping_after_seconds(2.0));
  m.run();
  const auto frames = shown_frames(parse_trace(m.trace()));
  ASSERT_GT(frames.size(), 100u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const pc::TimePs t = frames[i].panning_at_us * pc::ps_per_us;
    const pc::TimePs frame_start = t - t % pc::Vga::frame_ps;
    const pc::TimePs retrace_start = frame_start + pc::Vga::retrace_first_line * pc::Vga::line_ps;
    EXPECT_GE(t + pc::ps_per_us, retrace_start) << "frame " << i;
    EXPECT_LE(t - retrace_start, 5 * pc::ps_per_us) << "frame " << i;
    if (i > 0) {
      EXPECT_EQ(t / pc::Vga::frame_ps, frames[i - 1].panning_at_us * pc::ps_per_us / pc::Vga::frame_ps + 1)
          << "frame " << i;
    }
  }
}

// A paced host that is always late: it looks in at every safe point, and every wait for
// the next event takes a while of its own.
class LateHost final : public pc::HostLink {
 public:
  pc::HostAnswer at_safe_point(pc::Machine& machine) override {
    machine.call_host();
    return pc::HostAnswer::go_on;
  }
  pc::HostAnswer before_skip(pc::Machine&, pc::TimePs) override {
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    return pc::HostAnswer::go_on;
  }
};

// Given a paced host that wakes late from every wait and runs behind the beam, then the
// loop still finds every retrace at its start: one position per retrace, none skipped.
TEST(ScrollLoop, APacedHostShowsOnePositionPerRetrace) {
  pc::MachineConfig config = stopping_after_seconds(0.6);
  LateHost late;
  config.host = &late;
  ScrollerMachine m(config);
  m.machine().call_host();
  m.run();
  const auto lines = parse_trace(m.trace());
  const auto frames = shown_frames(lines);
  ASSERT_GT(frames.size(), 30u);
  for (std::size_t i = 1; i < frames.size(); ++i)
    EXPECT_EQ(frames[i].position(), frames[i - 1].position() + 4) << "frame " << i;

  // The reads that see the retrace bit come on after a read without it.
  std::vector<std::int64_t> retraces_seen_us;
  bool was_in_retrace = true;
  for (const TraceLine& l : lines) {
    if (!l.is("in8", status)) continue;
    const bool in_retrace = (l.value() & 0x08) != 0;
    if (in_retrace && !was_in_retrace) retraces_seen_us.push_back(l.t_us);
    was_in_retrace = in_retrace;
  }
  ASSERT_GE(retraces_seen_us.size(), frames.size());
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const pc::TimePs start = static_cast<pc::TimePs>(k) * pc::Vga::frame_ps +
                             pc::Vga::retrace_first_line * pc::Vga::line_ps;
    EXPECT_LE(std::abs(retraces_seen_us[k] - start / pc::ps_per_us), 5) << "retrace " << k;
  }
}

// Per frame the accesses come in one order: start address high and low, the retrace
// wait, preset row scan 0, panning index and data, one keyboard read.
TEST(ScrollLoop, EachFrameKeepsTheOrderOfItsAccesses) {
  ScrollerMachine m(stopping_after_seconds(0.5));
  m.run();
  const auto lines = parse_trace(m.trace());
  std::vector<std::string> frame;  // the accesses of one frame, retrace reads folded to one
  std::vector<std::vector<std::string>> frames;
  bool started = false;
  for (const TraceLine& l : lines) {
    if (l.is("out16", crtc) && (l.value() & 0xFF) == 0x0C) {
      if (started) frames.push_back(frame);
      frame.clear();
      started = true;
    }
    // The BIOS's timer interrupt comes and goes between the program's accesses.
    if (!started || l.event == "irq" || l.is("out8", 0x20)) continue;
    std::string what = l.event + " " + l.fields.at(0);
    if (l.is("out16", crtc)) what += " reg " + l.fields.at(1).substr(2);
    if (l.is("out8", attribute) && l.value() == 0x33) what += " index";
    if (frame.empty() || what != "in8 03da" || frame.back() != what) frame.push_back(what);
  }
  ASSERT_GT(frames.size(), 10u);
  const std::vector<std::string> order{"out16 03d4 reg 0c", "out16 03d4 reg 0d", "in8 03da",
                                       "out16 03d4 reg 08", "out8 03c0 index",   "out8 03c0",
                                       "in8 0060"};
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], order) << "frame " << i;
}

struct PositionCase {
  std::int16_t position;
  std::uint16_t start;
  std::uint8_t panning_data;
};

class ShowPosition : public ::testing::TestWithParam<PositionCase> {};

// Given a position, when it is shown, then the start address cell and the panning data
// are those that put the left edge exactly that many pixels into the row.
TEST_P(ShowPosition, GivesStartCellAndPanningData) {
  const PositionCase c = GetParam();
  ScrollerMachine m;
  m.run([&](pc::Cpu& cpu) {
    adscroll::show_position(cpu, c.position);
    cpu.dos().terminate(0);
  });
  std::vector<std::string> writes;
  for (const TraceLine& l : parse_trace(m.trace()))
    if (l.event == "out8" || l.event == "out16") writes.push_back(l.text);
  char high[32], low[32], data[32];
  std::snprintf(high, sizeof high, "out16 03d4 %02x0c", c.start >> 8);
  std::snprintf(low, sizeof low, "out16 03d4 %02x0d", c.start & 0xFF);
  std::snprintf(data, sizeof data, "out8 03c0 %02x", c.panning_data);
  EXPECT_EQ(writes, (std::vector<std::string>{high, low, "out16 03d4 0008", "out8 03c0 33", data}));
  EXPECT_EQ(m.machine().vga().crtc(0x0C) << 8 | m.machine().vga().crtc(0x0D), c.start);
  EXPECT_EQ(m.machine().vga().attribute(0x13), c.panning_data);
}

INSTANTIATE_TEST_SUITE_P(Positions, ShowPosition,
                         ::testing::Values(PositionCase{9, 1, 0x28}, PositionCase{10, 1, 0x20},
                                           PositionCase{17, 1, 0x27}, PositionCase{1080, 120, 0x28},
                                           PositionCase{4, 0, 0x23}, PositionCase{1076, 119, 0x24}),
                         [](const ::testing::TestParamInfo<PositionCase>& position_case) {
                           return "pixel_" + std::to_string(position_case.param.position);
                         });

// Given a VGA, the set-up is mode 3, the hidden cursor and one write of offset 0xA0,
// all before the first frame; the offset is never written again while scrolling.
TEST(WideScreen, SetUpComesOnceBeforeTheLoop) {
  ScrollerMachine m(stopping_after_seconds(1.0));
  m.run();
  std::vector<std::string> before_loop;
  int offset_writes = 0;
  bool in_loop = false;
  for (const TraceLine& l : parse_trace(m.trace())) {
    if (l.is("out16", crtc) && l.value() == 0xA013) ++offset_writes;
    if (l.is("out16", crtc) && (l.value() & 0xFF) == 0x0C) in_loop = true;
    if (!in_loop) before_loop.push_back(l.text);
  }
  EXPECT_EQ(before_loop, (std::vector<std::string>{"int 10 1a00 0000 0000 0000", "int 10 0003 0000 0000 0000",
                                                   "int 10 0100 0000 2607 0000", "out16 03d4 a013"}));
  EXPECT_EQ(offset_writes, 1);
  EXPECT_EQ(m.machine().vga().crtc(0x13), 0xA0);
}

// Given the scroll under way, text memory holds each picture row at cells 21 to 180 of
// its 320-cell row and the blank cells the mode left around it; scrolling moves nothing.
TEST(WideScreen, PictureLiesInTheMiddleOfEachLongRow) {
  ScrollerMachine m(stopping_after_seconds(4.0));
  m.run();
  const auto text = m.machine().vga().text_memory();
  const auto& picture = adscroll::screen_data.WidePicture;
  for (std::size_t r = 0; r < 25; ++r) {
    for (std::size_t b = 0; b < 640; ++b) {
      const std::size_t at = r * 640 + b;
      const std::uint8_t expected =
          b >= 42 && b < 362 ? picture[r * 320 + (b - 42)] : (b % 2 == 0 ? std::uint8_t{0x20} : std::uint8_t{0x07});
      ASSERT_EQ(text[at], expected) << "row " << r << " byte " << b;
    }
  }
}

struct KeyCase {
  const char* name;
  // Keys as (keyless frame read number, milliseconds from it, scan code).
  std::vector<std::tuple<int, int, std::uint8_t>> keys;
  int ends_at_read;  // the keyless run's read number that ends the loop; -1: it never ends
};

class EscapeKey : public ::testing::TestWithParam<KeyCase> {};

// Given keys at times set against the frames' reads of port 0x60, then only a read that
// finds the Esc press code as the keyboard's last code ends the loop, and the exit
// flash follows it at once.
TEST_P(EscapeKey, EndsTheLoopOnlyWhenAReadFindsItsPressCode) {
  const KeyCase& c = GetParam();
  constexpr double run_seconds = 5.0;  // room for the exit flash after a late Esc
  ScrollerMachine keyless(stopping_after_seconds(run_seconds));
  keyless.run();
  const auto reads = key_read_times_us(parse_trace(keyless.trace()));
  ASSERT_GT(reads.size(), 150u);

  std::vector<pc::KeyEvent> keys;
  for (const auto& [read, ms, code] : c.keys) keys.push_back(key_at_us(reads[static_cast<std::size_t>(read)] + ms * 1000, code));
  ScrollerMachine m(stopping_after_seconds(run_seconds, keys));
  const pc::RunResult r = m.run();
  const auto lines = parse_trace(m.trace());
  const auto key_reads = key_read_times_us(lines);

  if (c.ends_at_read < 0) {
    EXPECT_EQ(r.reason, pc::StopReason::time_limit);
    EXPECT_EQ(key_reads.size(), reads.size());
    return;
  }
  EXPECT_EQ(r.reason, pc::StopReason::program_exit);
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(key_reads.size(), static_cast<std::size_t>(c.ends_at_read + 1));
  EXPECT_EQ(key_reads.back(), reads[static_cast<std::size_t>(c.ends_at_read)]);
  // The next access after the ending read is the first palette save.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].is("in8", key_port) && lines[i].t_us == key_reads.back()) {
      EXPECT_EQ(lines[i].value(), 0x01u);
      EXPECT_EQ(lines[i + 1].text, "out8 03c7 00");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EscapeKey,
    ::testing::Values(
        KeyCase{"EscHeldJustBeforeARead", {{40, -1, 0x01}}, 40},
        KeyCase{"EscHeldJustAfterARead", {{40, 1, 0x01}}, 41},
        KeyCase{"EscPressedAtTheStart", {{0, -5, 0x01}}, 0},
        KeyCase{"EscPressedAndReleasedBetweenReads", {{40, 2, 0x01}, {40, 9, 0x81}}, -1},
        KeyCase{"EscThenAnotherKeyBeforeTheRead", {{40, 2, 0x01}, {40, 5, 0x1E}}, -1},
        KeyCase{"EscReleaseAlone", {{40, 2, 0x81}}, -1},
        KeyCase{"EnterHeld", {{40, 2, 0x1C}}, -1},
        KeyCase{"SpaceAndLettersTyped", {{10, 2, 0x39}, {10, 6, 0xB9}, {20, 2, 0x10}, {30, 2, 0x90}}, -1},
        KeyCase{"KeyOneIsNotEsc", {{40, 2, 0x02}}, -1},
        KeyCase{"EscAfterOtherKeys", {{10, 2, 0x1E}, {10, 7, 0x9E}, {70, 3, 0x01}}, 71},
        KeyCase{"EscPressedTwiceSecondOneHeld", {{40, 2, 0x01}, {40, 9, 0x81}, {90, 4, 0x01}}, 91}),
    [](const ::testing::TestParamInfo<KeyCase>& key_case) { return std::string(key_case.param.name); });

// Given keys typed while scrolling, Esc among them, then the program ends without taking
// any from the BIOS keyboard buffer: no keyboard service is called and they are all there.
TEST(EscapeKey, TypedKeysStayInTheBiosBuffer) {
  ScrollerMachine m(stopping_after_seconds(
      5.0, {key_at_us(300'000, 0x1E), key_at_us(350'000, 0x9E), key_at_us(400'000, 0x39), key_at_us(450'000, 0xB9),
            key_at_us(600'000, 0x01)}));
  const pc::RunResult r = m.run();
  EXPECT_EQ(r.reason, pc::StopReason::program_exit);
  EXPECT_EQ(m.machine().keyboard().bios_buffer(), (std::vector<std::uint8_t>{0x1E, 0x39, 0x01}));
  std::vector<std::string> services;
  for (const TraceLine& l : parse_trace(m.trace()))
    if (l.event == "int") services.push_back(l.text);
  EXPECT_EQ(services, (std::vector<std::string>{"int 10 1a00 0000 0000 0000", "int 10 0003 0000 0000 0000",
                                                "int 10 0100 0000 2607 0000", "int 10 0100 0000 0c0d 0000",
                                                "int 21 4000 0001 0002 0000", "int 21 4c00 0000 0000 0000"}));
}

}  // namespace
