// The GF1 at the edges of a voice's run: a ramp whose steps land exactly on its bound,
// and a one-shot wave with rollover set, which runs on past its end.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pc/gf1/gf1.h"
#include "tests/pc/gf1_register_access.h"

namespace {

using namespace pc::gf1;

struct LeftChannel final : pc::AudioSink {
  std::vector<std::int16_t> left;
  void audio(pc::TimePs, std::span<const std::int16_t> interleaved, double) override {
    for (std::size_t i = 0; i < interleaved.size(); i += 2) left.push_back(interleaved[i]);
  }
};

// A ramp whose level reaches its bound on an update stops on that very update, and
// its interrupt shows from then; the update before leaves it running and quiet.
TEST(Gf1RampBound, StopsOnTheUpdateThatReachesTheBoundExactly) {
  struct Case {
    const char* name;
    std::uint16_t level_before;
    std::uint8_t rate, start, end, direction;
    std::int64_t frames_to_bound;
  };
  // Bound 0x3F is level 1008, 16 steps of 63 up from 0 and 48 down from 4032.
  const Case cases[] = {
      {"up, every frame", 0, 0x3F, 0x00, 0x3F, 0x00, 16},
      {"down, every frame", 0xFC0, 0x3F, 0x3F, 0xFF, control_decreasing, 48},
      {"up, every 8th frame", 0, 0x7F, 0x00, 0x3F, 0x00, 16 * 8},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Gf1 chip(nullptr);
    gf1_test::write8(chip, reg_reset, reset_run | reset_dac_enable);
    chip.select_voice(2);
    gf1_test::write16(chip, reg_current_volume, static_cast<std::uint16_t>(k.level_before << 4));
    gf1_test::write8(chip, reg_ramp_rate, k.rate);
    gf1_test::write8(chip, reg_ramp_start, k.start);
    gf1_test::write8(chip, reg_ramp_end, k.end);
    gf1_test::write8(chip, reg_ramp_control, static_cast<std::uint8_t>(k.direction | control_irq_enable));
    chip.render_frames(k.frames_to_bound - 1);
    EXPECT_TRUE(chip.voice(2).ramping());
    EXPECT_EQ(chip.status(), 0);
    chip.render_frames(1);
    EXPECT_FALSE(chip.voice(2).ramping());
    EXPECT_EQ(chip.voice(2).level, 1008);
    EXPECT_EQ(chip.status(), 0x40);
  }
}

// A one-shot voice stops at its end and holds the byte there; with rollover in its ramp
// control it runs on through the bytes after the end, still raising its interrupt there.
TEST(Gf1Rollover, OneShotVoiceRunsOnPastItsEnd) {
  struct Case {
    const char* name;
    std::uint8_t ramp_control;
    std::vector<std::int16_t> samples;  // 8-bit values heard, frame by frame
    bool moving_after;
  };
  const std::uint8_t ramp_idle = control_stopped | control_stop;
  const Case cases[] = {
      {"without rollover", ramp_idle, {10, 20, 30, 40, 40, 40, 40, 40}, false},
      {"with rollover", static_cast<std::uint8_t>(ramp_idle | ramp_rollover), {10, 20, 30, 40, 50, 60, 70, 80}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    LeftChannel sink;
    Gf1 chip(&sink);
    gf1_test::write8(chip, reg_reset, reset_run | reset_dac_enable);
    for (std::uint32_t a = 0; a < 8; ++a) gf1_test::poke(chip, a, static_cast<std::uint8_t>(10 * (a + 1)));
    chip.select_voice(0);
    gf1_test::write8(chip, reg_ramp_control, k.ramp_control);
    gf1_test::write16(chip, reg_frequency, 1024);  // a byte a frame
    gf1_test::write16(chip, reg_start_high, 0);
    gf1_test::write16(chip, reg_start_low, 0);
    gf1_test::write16(chip, reg_end_high, 0);
    gf1_test::write16(chip, reg_end_low, 3 << 9);
    gf1_test::write16(chip, reg_current_high, 0);
    gf1_test::write16(chip, reg_current_low, 0);
    gf1_test::write16(chip, reg_current_volume, 0xFFF0);
    gf1_test::write8(chip, reg_pan, 0);
    gf1_test::write8(chip, reg_voice_control, control_irq_enable);
    const std::size_t first = sink.left.size();
    chip.render_frames(static_cast<std::int64_t>(k.samples.size()));
    chip.flush();
    ASSERT_EQ(sink.left.size() - first, k.samples.size());
    for (std::size_t f = 0; f < k.samples.size(); ++f) {
      const auto expected = static_cast<std::int16_t>(std::lrint(k.samples[f] * 256 * double{voice_headroom}));
      EXPECT_EQ(sink.left[first + f], expected) << "frame " << f;
    }
    EXPECT_EQ(chip.voice(0).moving(), k.moving_after);
    EXPECT_EQ(chip.status(), 0x20) << "the wave's interrupt at its end";
  }
}

}  // namespace
