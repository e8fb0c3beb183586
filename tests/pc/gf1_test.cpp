// The GF1 chip on its own: voices, loops, ramps, pan, the output clock, reset and
// output gating, against numbers worked out by hand.
#include "pc/gf1/gf1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/pc/gf1_register_access.h"

namespace {

using namespace pc::gf1;

struct Block {
  pc::TimePs at_ps;
  std::size_t frames;
  double rate_hz;
};

struct CaptureSink final : pc::AudioSink {
  std::vector<std::int16_t> samples;
  std::vector<Block> blocks;
  void audio(pc::TimePs at_ps, std::span<const std::int16_t> interleaved, double rate_hz) override {
    samples.insert(samples.end(), interleaved.begin(), interleaved.end());
    blocks.push_back({at_ps, interleaved.size() / 2, rate_hz});
  }
  std::int16_t left(std::size_t frame) const { return samples.at(2 * frame); }
  std::int16_t right(std::size_t frame) const { return samples.at(2 * frame + 1); }
  std::size_t frames() const { return samples.size() / 2; }
};

// A chip out of reset with its output on, and a way to program voices.
class Chip {
 public:
  Chip() : chip(&sink) {
    write8(reg_reset, reset_run | reset_dac_enable);
  }
  void write8(std::uint8_t reg, std::uint8_t value) { gf1_test::write8(chip, reg, value); }
  void write16(std::uint8_t reg, std::uint16_t value) { gf1_test::write16(chip, reg, value); }
  void poke(std::uint32_t address, std::uint8_t value) { gf1_test::poke(chip, address, value); }
  void poke_samples(std::uint32_t address, const std::vector<int>& samples) {
    for (std::size_t i = 0; i < samples.size(); ++i)
      poke(address + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(samples[i]));
  }
  // Addresses in 1/512 of a byte, as the chip holds them.
  void set_position(std::uint8_t high, std::uint8_t low, std::uint32_t pos) {
    write16(high, static_cast<std::uint16_t>(pos >> 16));
    write16(low, static_cast<std::uint16_t>(pos & 0xFFFF));
  }
  // Voice v at full level, hard left, at `frequency`, from `start` to `end` (bytes).
  void start_voice(std::uint8_t v, std::uint16_t frequency, std::uint32_t start, std::uint32_t end,
                   std::uint8_t control, std::uint8_t pan = 0) {
    chip.select_voice(v);
    write16(reg_frequency, frequency);
    set_position(reg_start_high, reg_start_low, start << 9);
    set_position(reg_end_high, reg_end_low, end << 9);
    set_position(reg_current_high, reg_current_low, start << 9);
    write16(reg_current_volume, 0xFFF0);
    write8(reg_pan, pan);
    write8(reg_voice_control, control);
  }
  std::vector<std::int16_t> left_frames(std::int64_t n) {
    const std::size_t first = sink.frames();
    chip.render_frames(n);
    chip.flush();
    std::vector<std::int16_t> out;
    for (std::size_t f = first; f < sink.frames(); ++f) out.push_back(sink.left(f));
    return out;
  }

  CaptureSink sink;
  Gf1 chip;
};

// The 16-bit output of an 8-bit sample value at full level, hard left.
std::int16_t full_left(double sample) {
  return static_cast<std::int16_t>(std::lrint(sample * 256 * double{voice_headroom}));
}

// Given samples 0, 64, -64, 32, 96 and frequency control 512 (half a sample a frame),
// then every second frame falls halfway and hears the mean of its two neighbours.
TEST(Gf1Voice, HalfStepsInterpolateBetweenNeighbouringBytes) {
  Chip c;
  c.poke_samples(0x100, {0, 64, -64, 32, 96});
  c.start_voice(0, 512, 0x100, 0x1000, 0x00);
  const auto out = c.left_frames(8);
  const std::vector<double> expected = {0, 32, 64, 0, -64, -16, 32, 64};
  ASSERT_EQ(out.size(), expected.size());
  for (std::size_t f = 0; f < expected.size(); ++f) EXPECT_EQ(out[f], full_left(expected[f])) << "frame " << f;
  EXPECT_EQ(c.chip.voice(0).position, (0x100u << 9) + 8 * 256);
}

// Loops wrap on the frame the position reaches the end, carrying the overshoot.
TEST(Gf1Voice, LoopWrapsOnTheExactFrame) {
  struct Case {
    std::uint16_t frequency;
    std::uint32_t start, end;
    std::int64_t frames;
    std::uint32_t expected_position;  // 1/512 sample
  };
  const Case cases[] = {
      {1024, 0, 10, 9, 9 << 9},       // one short of the end: not yet wrapped
      {1024, 0, 10, 10, 0},           // reaches 10 >= end: back to the start
      {1024, 0, 10, 23, 3 << 9},      // two loops and three samples
      {1536, 2, 7, 4, 3 << 9},        // 2 + 4 x 1.5 = 8: one past the end, 3
      {3072, 100, 103, 1, 100 << 9},  // step 3 lands on the end exactly
      {512, 0, 99, 198, 0},           // a loop ending at 99 is 99 samples long
  };
  for (const Case& k : cases) {
    Chip c;
    c.start_voice(0, k.frequency, k.start, k.end, control_loop);
    c.chip.render_frames(k.frames);
    EXPECT_EQ(c.chip.voice(0).position, k.expected_position) << "fc " << k.frequency << " frames " << k.frames;
    EXPECT_TRUE(c.chip.voice(0).moving());
  }
}

// Given a looped voice over 1, 2, 3, 4 (end 4), then the output is that cycle frame by frame.
TEST(Gf1Voice, LoopedOutputRepeatsTheCycle) {
  Chip c;
  c.poke_samples(0, {8, 16, 24, 32, 100});
  c.start_voice(0, 1024, 0, 4, control_loop);
  const auto out = c.left_frames(9);
  const std::vector<double> expected = {8, 16, 24, 32, 8, 16, 24, 32, 8};
  for (std::size_t f = 0; f < expected.size(); ++f) EXPECT_EQ(out[f], full_left(expected[f])) << "frame " << f;
}

// A one-shot voice stops at its end and keeps sounding the byte it stands on there.
TEST(Gf1Voice, OneShotStopsAtItsEndAndHoldsTheLastSample) {
  Chip c;
  c.poke_samples(0, {10, 20, 30, 40, 50, 60, 70});
  c.start_voice(0, 1024, 0, 5, 0x00);
  const auto out = c.left_frames(9);
  const std::vector<double> expected = {10, 20, 30, 40, 50, 60, 60, 60, 60};
  for (std::size_t f = 0; f < expected.size(); ++f) EXPECT_EQ(out[f], full_left(expected[f])) << "frame " << f;
  EXPECT_EQ(c.chip.voice(0).control & control_stopped, control_stopped);
  EXPECT_EQ(c.chip.voice(0).position, 5u << 9);
}

// A voice told to stop does not move, but sounds the sample under it at its volume;
// moving its position makes it sound the new byte at once.
TEST(Gf1Voice, StoppedVoiceSoundsTheSampleItStandsOn) {
  Chip c;
  c.poke_samples(0, {1, 2, 3, 4, 5, 6});
  c.start_voice(0, 1024, 0, 6, control_stopped | control_stop);
  c.set_position(reg_current_high, reg_current_low, 3 << 9);
  EXPECT_EQ(c.left_frames(3), std::vector<std::int16_t>(3, full_left(4)));
  c.set_position(reg_current_high, reg_current_low, 5 << 9);
  EXPECT_EQ(c.left_frames(2), std::vector<std::int16_t>(2, full_left(6)));
  EXPECT_EQ(c.chip.voice(0).position, 5u << 9);
}

// Bidirectional loops turn round at each end.
TEST(Gf1Voice, BidirectionalLoopTurnsRound) {
  Chip c;
  c.poke_samples(0, {0, 10, 20, 30, 40});
  c.start_voice(0, 1024, 0, 4, control_loop | control_bidirectional);
  const auto out = c.left_frames(10);
  const std::vector<double> expected = {0, 10, 20, 30, 40, 30, 20, 10, 0, 10};
  for (std::size_t f = 0; f < expected.size(); ++f) EXPECT_EQ(out[f], full_left(expected[f])) << "frame " << f;
}

// Ramps: from the current level by the increment every 1, 8, 64 or 512 frames, up to
// the end or down to the start, where they stop.
TEST(Gf1Ramp, RampsReachTheirBoundOnTheFrameWorkedOutByHand) {
  struct Case {
    const char* name;
    std::uint16_t level_before;
    std::uint8_t rate, start, end, control;
    std::int64_t frames_to_end;
    std::uint16_t final_level;
  };
  const Case cases[] = {
      // The player's note start: 0 up to 0xFC0 by 47: ceil(4032 / 47) = 86 frames.
      {"note start", 0, 0x2F, 0x03, 0xFC, 0x00, 86, 0xFC0},
      // Its note end: 0xFC0 down by 63 stops at the start, 48, not at 0: 64 frames.
      {"note end", 0xFC0, 0x3F, 0x03, 0xFF, control_decreasing, 64, 48},
      // The same rise updated every 8th frame.
      {"every 8th frame", 0, 0x6F, 0x03, 0xFC, 0x00, 86 * 8, 0xFC0},
      // An up-ramp that starts above its end snaps to the end on its first update.
      {"above its end", 0xF00, 0x01, 0x10, 0x80, 0x00, 1, 0x800},
  };
  for (const Case& k : cases) {
    Chip c;
    c.chip.select_voice(3);
    c.write16(reg_current_volume, static_cast<std::uint16_t>(k.level_before << 4));
    c.write8(reg_ramp_rate, k.rate);
    c.write8(reg_ramp_start, k.start);
    c.write8(reg_ramp_end, k.end);
    c.write8(reg_ramp_control, k.control);
    c.chip.render_frames(k.frames_to_end - 1);
    EXPECT_TRUE(c.chip.voice(3).ramping()) << k.name;
    EXPECT_NE(c.chip.voice(3).level, k.final_level) << k.name;
    c.chip.render_frames(1);
    EXPECT_FALSE(c.chip.voice(3).ramping()) << k.name;
    EXPECT_EQ(c.chip.voice(3).level, k.final_level) << k.name;
    c.chip.render_frames(1000);
    EXPECT_EQ(c.chip.voice(3).level, k.final_level) << k.name << ": a stopped ramp stays";
  }
}

// The level sets the gain 2^((L - 4095) / 256) and it moves frame by frame in a ramp.
TEST(Gf1Ramp, OutputFollowsTheLevelFrameByFrame) {
  Chip c;
  c.poke_samples(0, {100, 100});
  c.start_voice(0, 0, 0, 1, control_stopped | control_stop);
  c.write16(reg_current_volume, 0);
  c.write8(reg_ramp_rate, 0x3F);
  c.write8(reg_ramp_start, 0x00);
  c.write8(reg_ramp_end, 0xFF);
  c.write8(reg_ramp_control, 0x00);
  const auto out = c.left_frames(66);
  for (std::size_t f = 0; f < out.size(); ++f) {
    const int level = std::min(63 * static_cast<int>(f), 0xFF0);
    const double gain = level == 0 ? 0.0 : std::exp2((level - 4095) / 256.0);
    EXPECT_NEAR(out[f], 100 * 256 * double{voice_headroom} * gain, 0.51) << "frame " << f;
  }
}

// Pan 0 and 15 are silent on the far side; between, the square-root law.
TEST(Gf1Pan, PanPositionsSplitTheVoiceByTheSquareRootLaw) {
  struct Case {
    std::uint8_t pan;
    double left, right;
  };
  const Case cases[] = {{0, 1.0, 0.0},
                        {15, 0.0, 1.0},
                        {7, std::sqrt(8.0 / 15), std::sqrt(7.0 / 15)},
                        {3, std::sqrt(12.0 / 15), std::sqrt(3.0 / 15)}};
  for (const Case& k : cases) {
    Chip c;
    c.poke_samples(0, {120, 120});
    c.start_voice(0, 0, 0, 1, control_stopped | control_stop, k.pan);
    c.chip.render_frames(4);
    c.chip.flush();
    const double full = 120 * 256 * double{voice_headroom};
    EXPECT_NEAR(c.sink.left(3), full * k.left, 0.51) << "pan " << int{k.pan};
    EXPECT_NEAR(c.sink.right(3), full * k.right, 0.51) << "pan " << int{k.pan};
    if (k.left == 0.0) {
      EXPECT_EQ(c.sink.left(3), 0);
    }
    if (k.right == 0.0) {
      EXPECT_EQ(c.sink.right(3), 0);
    }
  }
}

// Voices add up and only the final 16-bit stage clips.
TEST(Gf1Mixer, VoicesAddAndClipOnlyAtTheEnd) {
  Chip c;
  c.poke_samples(0, {127, 127, -128, -128});
  // Seven full voices on the left: 7 x 127 x 64 = 56896 clips at 32767.
  for (std::uint8_t v = 0; v < 7; ++v) c.start_voice(v, 0, 0, 1, control_stopped | control_stop);
  // Two more, half the right side each, at opposite signs: they cancel before clipping.
  c.start_voice(7, 0, 0, 1, control_stopped | control_stop, 15);
  c.start_voice(8, 0, 2, 3, control_stopped | control_stop, 15);
  c.chip.render_frames(2);
  c.chip.flush();
  EXPECT_EQ(c.sink.left(1), 32767);
  EXPECT_EQ(c.sink.right(1), full_left(127 - 128));
}

// Only voices 0..n-1 run; the active-voices register takes 0xC0 | (n - 1), clamped.
TEST(Gf1Clock, ActiveVoicesSetTheRateAndWhichVoicesRun) {
  struct Case {
    std::uint8_t value;
    int voices;
    double rate_hz;
  };
  const Case cases[] = {
      {0xC0, 14, 44100.0}, {0xCD, 14, 44100.0}, {0xCF, 16, 38587.5}, {0xDB, 28, 22050.0}, {0xDF, 32, 19293.75}};
  for (const Case& k : cases) {
    Chip c;
    c.write8(reg_active_voices, k.value);
    EXPECT_EQ(c.chip.active_voices(), k.voices);
    EXPECT_EQ(c.chip.rate_hz(), k.rate_hz);
  }
  Chip c;
  c.write8(reg_active_voices, 0xCF);  // 16 voices
  c.start_voice(15, 1024, 0, 100, 0x00);
  c.start_voice(16, 1024, 0, 100, 0x00);
  c.chip.render_frames(10);
  EXPECT_EQ(c.chip.voice(15).position, 10u << 9);
  EXPECT_EQ(c.chip.voice(16).position, 0u) << "voice 16 is not processed with 16 active";
}

// Frame k of a stretch at n voices starts at base + k x n x 10^12 / 617400 ps; catching
// up to t renders every frame before t, and a new voice count starts a new stretch on
// the next frame.
TEST(Gf1Clock, FramesLandOnExactVirtualTimes) {
  Chip c;
  c.chip.catch_up(pc::ps_per_second);
  EXPECT_EQ(c.chip.frames_rendered(), 44100);  // frame 44100 starts at exactly 1 s
  c.chip.catch_up(pc::ps_per_second + 1);
  EXPECT_EQ(c.chip.frames_rendered(), 44101);
  // Frame 44101 starts at floor(44101 x 14 x 10^12 / 617400) ps = 1.000022675736 s.
  const pc::TimePs base_ps = 1'000'022'675'736;
  EXPECT_EQ(c.chip.next_frame_ps(), base_ps);
  c.write8(reg_active_voices, 0xDF);  // 32 voices from that frame on
  EXPECT_EQ(c.chip.next_frame_ps(), base_ps);
  c.chip.catch_up(2 * pc::ps_per_second);
  // ceil((2 s - base) x 617400 / (32 x 10^12)) = ceil(19293.3125) frames at the new rate.
  EXPECT_EQ(c.chip.frames_rendered(), 44101 + 19294);
  EXPECT_EQ(c.chip.next_frame_ps(),
            base_ps + static_cast<pc::TimePs>(19294 * 32 * pc::Int128{pc::ps_per_second} / 617400));
  c.chip.flush();
  ASSERT_GE(c.sink.blocks.size(), 2u);
  EXPECT_EQ(c.sink.blocks.front().at_ps, 0);
  EXPECT_EQ(c.sink.blocks.front().rate_hz, 44100.0);
  EXPECT_EQ(c.sink.blocks.back().rate_hz, 19293.75);
  // The blocks follow one another without a gap.
  std::int64_t frames = 0;
  for (const Block& b : c.sink.blocks) frames += static_cast<std::int64_t>(b.frames);
  EXPECT_EQ(frames, c.chip.frames_rendered());
}

// Output is heard only with the chip running and its DAC on; voices run whenever the
// chip is out of reset. (The card's line out is the board's, tested with the card.)
TEST(Gf1Output, ResetGatesTheOutput) {
  struct Case {
    const char* name;
    std::uint8_t reset;
    bool heard;
    bool voices_run;
  };
  const Case cases[] = {
      {"running, DAC on", 0x07, true, true},
      {"DAC off", 0x05, false, true},
      {"interrupts off", 0x03, true, true},
      {"held in reset", 0x00, false, false},
  };
  for (const Case& k : cases) {
    Chip c;
    c.poke_samples(0, {50, 50, 50, 50});
    c.start_voice(0, 256, 0, 3, control_loop);
    c.write8(reg_reset, 0x07);
    c.chip.select_voice(0);
    c.write16(reg_current_volume, 0xFFF0);
    c.write8(reg_voice_control, control_loop);
    if (k.reset != 0x07) c.write8(reg_reset, k.reset);
    if (k.reset == 0x00) {
      // Reset stops the voices; restart one to see that nothing runs while held.
      c.chip.select_voice(0);
      c.write8(reg_voice_control, control_loop);
    }
    const auto out = c.left_frames(4);
    EXPECT_EQ(out.back() != 0, k.heard) << k.name;
    EXPECT_EQ(c.chip.voice(0).position != 0, k.voices_run) << k.name;
  }
}

// Reset stops every voice and ramp, zeroes the level, centres the pan, and sets 14 voices.
TEST(Gf1Output, ResetStopsEveryVoice) {
  Chip c;
  c.write8(reg_active_voices, 0xDF);
  for (std::uint8_t v = 0; v < 32; ++v) {
    c.start_voice(v, 1024, 0, 100, control_loop, 15);
    c.write8(reg_ramp_control, 0x00);
  }
  c.write8(reg_reset, 0x00);
  EXPECT_EQ(c.chip.active_voices(), 14);
  for (int v = 0; v < 32; ++v) {
    const VoiceState& s = c.chip.voice(v);
    EXPECT_FALSE(s.moving()) << v;
    EXPECT_FALSE(s.ramping()) << v;
    EXPECT_EQ(s.level, 0) << v;
    EXPECT_EQ(s.pan, 7) << v;
  }
}

// DRAM is addressed by 20 bits through 0x43/0x44 and wraps at 1 MB; 8-bit data writes
// to a 16-bit register's high byte and reads come back through the data ports.
TEST(Gf1Registers, DramAddressingAndRegisterReadback) {
  Chip c;
  // Power-on DRAM holds zeros everywhere, so silence is what an unloaded voice plays.
  const auto dram = c.chip.dram();
  EXPECT_EQ(std::count(dram.begin(), dram.end(), 0), static_cast<std::ptrdiff_t>(dram.size()));
  c.poke(0xFFFFF, 0x5A);
  c.poke(0x1ABCDE, 0xA5);  // bits above 19 never reach the chip
  EXPECT_EQ(c.chip.dram()[0xFFFFF], 0x5A);
  EXPECT_EQ(c.chip.dram()[0xABCDE], 0xA5);
  EXPECT_EQ(c.chip.read_dram(), 0xA5);

  c.chip.select_voice(5);
  c.write16(reg_frequency, 0x1234);
  c.chip.select_register(reg_frequency);
  c.chip.write_data_high(c.chip.next_frame_ps(), 0xAB);  // high byte only
  EXPECT_EQ(c.chip.voice(5).frequency, 0xAB34);
  c.chip.write_data_low(c.chip.next_frame_ps(), 0xCD);
  EXPECT_EQ(c.chip.voice(5).frequency, 0xABCD);
  c.chip.select_register(reg_frequency | reg_read_flag);
  EXPECT_EQ(c.chip.read_data_low(), 0xCD);
  EXPECT_EQ(c.chip.read_data_high(), 0xAB);

  // Start and end keep a 4-bit fraction; the current position all nine bits.
  c.write16(reg_start_low, 0xFFFF);
  c.write16(reg_current_low, 0xFFFF);
  EXPECT_EQ(c.chip.voice(5).start & 0x1FF, 0x1E0u);
  EXPECT_EQ(c.chip.voice(5).position & 0x1FF, 0x1FFu);
}

}  // namespace

namespace {

// Given voices whose wave or ramp raises an interrupt at its end, then the status port
// shows bit 5 (wave) or bit 6 (ramp) from the frame it is raised, on whichever voice,
// and 0 again once the voice's control is written back without it; before any
// interrupt, and for voices that do not enable one, it reads 0.
TEST(Gf1Status, ShowsPendingWaveAndRampInterruptsUntilCleared) {
  struct Case {
    std::uint8_t voice;
    bool wave;  // else the ramp raises it
    bool enabled;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {0, true, true, 0x20}, {13, true, true, 0x20}, {5, false, true, 0x40}, {2, true, false, 0}, {9, false, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "voice " << int{k.voice} << (k.wave ? " wave" : " ramp")
                                    << (k.enabled ? "" : ", not enabled"));
    Chip c;
    c.poke_samples(0, {10, 20, 30, 40, 50, 60, 70});
    const std::uint8_t irq = k.enabled ? control_irq_enable : 0;
    c.chip.select_voice(k.voice);
    if (!k.wave) {
      c.write8(reg_ramp_rate, 0x3F);
      c.write8(reg_ramp_start, 0x10);
      c.write8(reg_ramp_end, 0xF0);
    }
    c.start_voice(k.voice, 1024, 0, k.wave ? 5 : 100, k.wave ? irq : control_loop);
    if (!k.wave) c.write8(reg_ramp_control, static_cast<std::uint8_t>(control_decreasing | irq));
    c.chip.render_frames(2);
    EXPECT_EQ(c.chip.status(), 0) << "before the end";
    c.chip.render_frames(200);
    EXPECT_EQ(c.chip.status(), k.expected) << "after the end";
    EXPECT_EQ(c.chip.status(), k.expected) << "read again";
    c.chip.select_voice(k.voice);
    if (k.wave)
      c.write8(reg_voice_control, control_stopped | control_stop);
    else
      c.write8(reg_ramp_control, control_stopped | control_stop);
    EXPECT_EQ(c.chip.status(), 0) << "after clearing";
  }
}

}  // namespace
