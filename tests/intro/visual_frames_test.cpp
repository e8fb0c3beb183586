// The standard frame and its pacing: the row table and palette upload, the panel and
// the background window with its ring wrap, the scroll sequence, and present_frame's
// timer mark and retrace wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intro/assets/assets.h"
#include "tests/intro/visual_fixture.h"

namespace {

using intro::Program;
using testing_support::trace_lines;
using visual_testing::VisualMachine;

// Given mode 13h, then the row table holds 320 * y and the palette goes to the DAC in
// order from index 0: one index write, then 768 data bytes.
TEST(ScreenTables, RowStartsAndThePaletteUpload) {
  VisualMachine m;
  std::string trace;
  m.run([&](Program& p) {
    const std::size_t from = m.trace_now().size();
    intro::init_screen_tables(p);
    trace = m.trace_now().substr(from);
    for (std::size_t y = 0; y < 200; ++y) EXPECT_EQ(p.visual.RowTable[y], 320 * y);
  });
  const auto writes = trace_lines(trace, {"out8"});
  ASSERT_EQ(writes.size(), 769u);
  EXPECT_NE(writes[0].find("out8 03c8 00"), std::string::npos);
  for (std::size_t i = 0; i < 768; ++i) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "out8 03c9 %02x", intro::PaletteData[i]);
    ASSERT_NE(writes[i + 1].find(expected), std::string::npos) << i;
  }
  for (int entry : {0, 22, 255}) {
    const auto rgb = m.harness.machine().vga().dac_entry(static_cast<std::uint8_t>(entry));
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(rgb[c], intro::PaletteData[static_cast<std::size_t>(entry) * 3 + c]);
  }
}

class ComposeFrame : public ::testing::Test {
 protected:
  testing_support::HarnessMachine h;
  std::unique_ptr<Program> owned = std::make_unique<Program>(h.cpu());
  Program& p = *owned;
};

// Given a scroll offset, then every pixel left of column 100 is the panel's and every
// other pixel is background byte (offset + 320 y + x) mod 65536, across the ring's end.
TEST_F(ComposeFrame, PanelLeftAndTheBackgroundWindowRightWrappingAroundTheRing) {
  for (const std::uint16_t offset : {std::uint16_t{0}, std::uint16_t{57112}, std::uint16_t{65212},
                                     std::uint16_t{65532}, std::uint16_t{1}, std::uint16_t{65535}}) {
    p.visual.ScrollOffset = offset;
    p.visual.VirtualScreen.fill(0xEE);
    intro::compose_frame(p);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const std::uint8_t expected = x < 100 ? intro::PanelImage[static_cast<std::size_t>(y * 100 + x)]
                                              : intro::BackgroundImage[static_cast<std::uint16_t>(offset + 320 * y + x)];
        ASSERT_EQ(p.visual.VirtualScreen[static_cast<std::size_t>(y * 320 + x)], expected)
            << "offset " << offset << " at " << x << "," << y;
      }
    }
  }
}

// Given the 27th composed frame (ScrollOffset 57112), then row 26 takes its first 4
// background bytes from ring offsets 65532-65535 and the other 216 from 0-215.
TEST_F(ComposeFrame, Row26OfThe27thFrameWrapsTheRingAfterFourBytes) {
  for (int frame = 0; frame < 26; ++frame) intro::compose_frame(p);
  ASSERT_EQ(p.visual.ScrollOffset, 57112);
  intro::compose_frame(p);
  const std::uint8_t* row = p.visual.VirtualScreen.data() + 26 * 320;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(row[100 + i], intro::BackgroundImage[static_cast<std::size_t>(65532 + i)]);
  for (int i = 0; i < 216; ++i) EXPECT_EQ(row[104 + i], intro::BackgroundImage[static_cast<std::size_t>(i)]);
}

// Each composing lowers the offset by 324 modulo 65536; it comes back to 0 only after
// 16384 frames.
TEST_F(ComposeFrame, ScrollOffsetFallsBy324PerFrameAroundTheRing) {
  std::vector<std::uint16_t> seen;
  for (int frame = 0; frame < 16384; ++frame) {
    seen.push_back(p.visual.ScrollOffset);
    intro::compose_frame(p);
    if (frame + 1 < 16384) {
      ASSERT_NE(p.visual.ScrollOffset, 0) << "back at 0 after " << frame + 1;
    }
  }
  EXPECT_EQ(p.visual.ScrollOffset, 0);
  EXPECT_EQ((std::vector<std::uint16_t>(seen.begin(), seen.begin() + 4)),
            (std::vector<std::uint16_t>{0, 65212, 64888, 64564}));
  EXPECT_EQ(seen[26], 57112);
}

// Given the timer counting, when frames are presented back to back, then each goes out
// at the first count above the mark, at least three interrupts after the one before,
// and the copy starts with a vertical retrace.
TEST(PresentFrame, FramesAreHeldToThreeInterruptsAndCopiedAtRetraceStart) {
  VisualMachine m;
  m.run([&](Program& p) {
    p.machine.bios_set_video_mode(0x13);
    visual_testing::start_counting_timer(p);
    std::uint32_t previous_release = 0;
    for (int frame = 0; frame < 20; ++frame) {
      const std::uint32_t mark = p.visual.FrameTickMark;
      intro::present_frame(p);
      const std::uint32_t release = p.visual.FrameTickMark - 2;
      EXPECT_EQ(release, mark + 1) << "frame " << frame << " waited past the first count above its mark";
      if (frame > 0) {
        EXPECT_GE(release - previous_release, 3u);
      }
      previous_release = release;
      // The copy began as the retrace did and took its bus time.
      const pc::TimePs copy_began_ps = m.harness.cpu().now_ps() - visual_testing::frame_copy_ps();
      const pc::TimePs into_frame = copy_began_ps % pc::Vga::frame_ps;
      EXPECT_EQ(into_frame / pc::Vga::line_ps, pc::Vga::retrace_first_line) << "frame " << frame;
    }
  });
}

// Given a frame that took longer than three interrupts to draw, then present_frame does
// not wait for the timer: the mark counts from the value read on entry.
TEST(PresentFrame, ALateFrameGoesOutAfterTheRetraceWaitAlone) {
  VisualMachine m;
  m.run([&](Program& p) {
    visual_testing::start_counting_timer(p);
    intro::present_frame(p);
    const std::uint32_t target = p.visual.FrameTickMark + 7;
    while (intro::read_tick_counter(p) < target) {
    }
    p.machine.in8(0x3C8);  // drawing: something else happens before the next count read
    const std::uint32_t on_entry = p.run.TickCounter;
    intro::present_frame(p);
    EXPECT_EQ(p.visual.FrameTickMark, on_entry + 2);
  });
}

// Given a count about to wrap past 0xFFFFFFFF, then frames go on being shown, still
// three interrupts apart, also when the mark itself lands on 0xFFFFFFFF.
TEST(PresentFrame, TheCountWrappingDoesNotStopTheFrames) {
  VisualMachine m;
  auto run = m.run([&](Program& p) {
    visual_testing::start_counting_timer(p);
    p.run.TickCounter = 0xFFFFFFF0u;
    p.visual.FrameTickMark = 0xFFFFFFF0u;
    std::vector<std::uint32_t> marks;
    for (int frame = 0; frame < 12; ++frame) {
      intro::present_frame(p);
      marks.push_back(p.visual.FrameTickMark);
    }
    for (std::size_t i = 1; i < marks.size(); ++i) EXPECT_EQ(marks[i] - marks[i - 1], 3u) << i;
    EXPECT_NE(std::find(marks.begin(), marks.end(), 0xFFFFFFFFu), marks.end());
    EXPECT_LT(p.run.TickCounter, 0x100u);
  });
  EXPECT_EQ(run.result.exit_code, 0);
}

// The copy moves the whole back buffer into the frame buffer.
TEST(PresentFrame, CopiesAllOfTheBackBuffer) {
  VisualMachine m;
  m.run([&](Program& p) {
    p.machine.bios_set_video_mode(0x13);
    visual_testing::start_counting_timer(p);
    for (std::size_t i = 0; i < p.visual.VirtualScreen.size(); ++i)
      p.visual.VirtualScreen[i] = static_cast<std::uint8_t>(i * 7 + 3);
    intro::present_frame(p);
    const auto vram = p.machine.video_memory(0xA000);
    EXPECT_TRUE(std::equal(p.visual.VirtualScreen.begin(), p.visual.VirtualScreen.end(), vram.begin()));
  });
}

}  // namespace
