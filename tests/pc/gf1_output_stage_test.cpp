// The card's line output: its coupling high-pass against the analogue RC it models, and
// the card's output passing it while the chip's own mix stays as it is.
#include "pc/gf1/output_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "pc/gf1/gf1.h"
#include "pc/gf1/mix_kernels.h"
#include "tests/pc/gf1_register_access.h"

namespace {

using namespace pc::gf1;

constexpr double tau_s = 1.0 / (2 * std::numbers::pi * line_output_corner_hz);

std::vector<float> through_stage(OutputStage& stage, std::vector<float> samples) {
  std::vector<float> right(samples.size(), 0.0f);
  stage.process(samples.data(), right.data(), static_cast<int>(samples.size()));
  return samples;
}

// A level that appears and stays decays as the capacitor discharges, exp(-t / RC),
// exactly at every output frame, at whatever rate the chip runs.
TEST(Gf1OutputStage, HeldLevelDecaysWithTheRcTimeConstant) {
  for (const double rate_hz : {44100.0, 19293.75}) {
    OutputStage stage;
    stage.set_rate(rate_hz);
    const auto frames = static_cast<std::size_t>(rate_hz);  // one second
    const auto out = through_stage(stage, std::vector<float>(frames, -20000.0f));
    EXPECT_EQ(out[0], -20000.0f) << rate_hz << ": the step passes whole";
    for (const double t_s : {tau_s, 2 * tau_s, 5 * tau_s, 0.5}) {
      const auto k = static_cast<std::size_t>(std::lround(t_s * rate_hz));
      const double expected = -20000.0 * std::exp(-static_cast<double>(k) / rate_hz / tau_s);
      EXPECT_NEAR(out[k], expected, 1e-3 * 20000) << rate_hz << " Hz, t = " << t_s << " s";
    }
    EXPECT_LT(std::abs(out[frames / 2]), 0.5f) << rate_hz << ": gone from a 16-bit output within half a second";
  }
}

// Tones pass: the lowest a module plays within 1 dB, as the analogue RC gives it, and the
// audible band untouched; a tone riding on an offset loses only the offset.
TEST(Gf1OutputStage, TonesPassAndOnlyTheOffsetIsTakenAway) {
  struct Case {
    double tone_hz;
    double offset;
  };
  const Case cases[] = {{20.0, 0.0}, {20.0, -12000.0}, {55.0, 8000.0}, {1000.0, 0.0}};
  const double rate_hz = 44100.0;
  for (const Case& c : cases) {
    OutputStage stage;
    stage.set_rate(rate_hz);
    std::vector<float> in(static_cast<std::size_t>(3 * rate_hz));
    for (std::size_t n = 0; n < in.size(); ++n)
      in[n] = static_cast<float>(c.offset + 10000.0 * std::sin(2 * std::numbers::pi * c.tone_hz * static_cast<double>(n) / rate_hz));
    const auto out = through_stage(stage, in);
    // Measured over the last second, once the start has died away.
    double peak = 0, sum = 0;
    for (std::size_t n = out.size() - static_cast<std::size_t>(rate_hz); n < out.size(); ++n) {
      peak = std::max(peak, std::abs(static_cast<double>(out[n])));
      sum += static_cast<double>(out[n]);
    }
    const double gain_db = 20 * std::log10(peak / 10000.0);
    const double analogue_db =
        20 * std::log10(c.tone_hz / std::hypot(c.tone_hz, line_output_corner_hz));
    EXPECT_GT(gain_db, -1.0) << c.tone_hz << " Hz";
    EXPECT_NEAR(gain_db, analogue_db, 0.02) << c.tone_hz << " Hz";
    EXPECT_LT(std::abs(sum / rate_hz), 1.0) << c.tone_hz << " Hz: no offset left";
  }
}

// Silence in is exact silence out, and a level that goes away drains back to rest.
TEST(Gf1OutputStage, SilenceStaysSilentAndTheChargeDrainsToRest) {
  OutputStage stage;
  stage.set_rate(44100.0);
  EXPECT_TRUE(stage.at_rest());
  EXPECT_EQ(through_stage(stage, std::vector<float>(4096, 0.0f)), std::vector<float>(4096, 0.0f));
  through_stage(stage, std::vector<float>(4410, 5000.0f));
  EXPECT_FALSE(stage.at_rest());
  // The level drops away: the charge pushes the other way, then dies out.
  const auto after = through_stage(stage, std::vector<float>(44100 * 4, 0.0f));
  EXPECT_LT(after[0], -4500.0f);
  EXPECT_LT(std::abs(after[44100]), 0.5f);
  EXPECT_TRUE(stage.at_rest());
  EXPECT_EQ(through_stage(stage, std::vector<float>(256, 0.0f)), std::vector<float>(256, 0.0f));
}

struct CaptureSink final : pc::AudioSink {
  std::vector<std::int16_t> left;
  void audio(pc::TimePs, std::span<const std::int16_t> interleaved, double) override {
    for (std::size_t i = 0; i < interleaved.size(); i += 2) left.push_back(interleaved[i]);
  }
};

// A stopped voice at full level over a byte of -100, hard left, on a chip with and
// without the card's output stage after its mix.
std::vector<std::int16_t> held_voice_output(OutputStage* stage, std::uint8_t reset_after_half_second) {
  CaptureSink sink;
  Gf1 chip(&sink);
  chip.set_output_stage(stage);
  gf1_test::write8(chip, reg_reset, reset_run | reset_dac_enable);
  gf1_test::poke(chip, 0, static_cast<std::uint8_t>(-100));
  chip.select_voice(0);
  gf1_test::write16(chip, reg_current_volume, 0xFFF0);
  gf1_test::write8(chip, reg_pan, 0);
  chip.render_frames(22050);
  gf1_test::write8(chip, reg_reset, reset_after_half_second);
  chip.render_frames(22050);
  chip.flush();
  return sink.left;
}

// What the card makes heard passes the stage; the chip's own mix does not change.
TEST(Gf1OutputStage, HeardOutputLosesTheHeldLevelTheChipStillHolds) {
  const auto held = static_cast<std::int16_t>(std::lrint(-100 * 256 * double{voice_headroom}));
  const auto chip_only = held_voice_output(nullptr, reset_run | reset_dac_enable);
  EXPECT_EQ(chip_only, std::vector<std::int16_t>(44100, held));

  OutputStage stage;
  const auto card = held_voice_output(&stage, reset_run | reset_dac_enable);
  EXPECT_EQ(card[0], held) << "the step itself is heard";
  EXPECT_EQ(card[22049], 0) << "half a second on, nothing of it is left";
  EXPECT_EQ(card.back(), 0);

  // Switching the DAC off while the stage is charged is a thump the other way, not a cut.
  OutputStage charged;
  const auto switched_off = held_voice_output(&charged, reset_run);
  EXPECT_EQ(switched_off[22049], 0);
  EXPECT_GT(switched_off[22050], 0);
  EXPECT_EQ(switched_off.back(), 0);
}

}  // namespace

namespace {

// The one-pass form against the plain passes it stands for: the stage, then each side
// rounded and interleaved frame by frame. A mix held over full scale (its overshoot
// clipped at the 16-bit stage), fractions that round both ways, the input switched off
// and on, and blocks of every length around the pass's group of 4.
TEST(Gf1OutputStage, OnePassToSixteenBitsIsThePlainPassesExactly) {
  OutputStage one_pass, plain;
  one_pass.set_rate(19293.75);
  plain.set_rate(19293.75);
  std::uint32_t seed = 12345;
  const auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<std::int32_t>(seed >> 8) - (1 << 23)) / 128.0f;  // about +-65536
  };
  int frame = 0;
  for (int block = 0; block < 400; ++block) {
    const int frames = block % 11;  // 0 to 10 frames
    std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
    for (int f = 0; f < frames; ++f, ++frame) {
      // Stretches held past full scale, then noise with fractions, then quiet.
      const int phase = (frame / 300) % 3;
      left[static_cast<std::size_t>(f)] = phase == 0 ? 50000.0f : phase == 1 ? noise() : noise() / 4096.0f;
      right[static_cast<std::size_t>(f)] = phase == 0 ? -40000.5f : phase == 1 ? noise() : 0.5f;
    }
    const bool connected = (block / 90) % 2 == 0;
    one_pass.set_input_connected(connected);
    plain.set_input_connected(connected);
    std::vector<float> l2 = left, r2 = right;
    std::vector<std::int16_t> got(2 * left.size()), expected(got.size());
    one_pass.process_to_16bit(left.data(), right.data(), frames, got.data());
    plain.process(l2.data(), r2.data(), frames);
    interleave_16bit_plain(l2.data(), r2.data(), frames, expected.data());
    ASSERT_EQ(got, expected) << "block " << block << " of " << frames << " frames";
  }
}

}  // namespace
