// The file's resampler at the card's ratios (n voices: n output frames for every 14
// input frames): tones in the band come out at their pitch and level, the images above
// the card's band are stopped, a constant passes exactly, and neither the length nor a
// single byte depends on how the input is cut into blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <vector>

#include "host/fixed_ratio_resampler.h"
#include "tests/support/tones.h"

namespace {

constexpr double amplitude = 10000;
constexpr double card_hz = 617400;

std::vector<std::int16_t> stereo_sine(double pitch_hz, double rate_hz, std::size_t frames) {
  return testing_support::stereo_sine(pitch_hz, rate_hz, frames, amplitude);
}

// All of `in` through one resampler, in blocks of the sizes given in turn, then the end.
std::vector<std::int16_t> resample_all(const std::vector<std::int16_t>& in, int up, int down,
                                       const std::vector<std::size_t>& sizes) {
  host::FixedRatioResampler r(up, down);
  std::vector<std::int16_t> out;
  std::size_t at = 0;
  for (std::size_t b = 0; at < in.size() / 2; ++b) {
    const std::size_t n = std::min(sizes[b % sizes.size()], in.size() / 2 - at);
    r.process(std::span(in).subspan(at * 2, n * 2), false, out);
    at += n;
  }
  r.process({}, true, out);
  return out;
}

// Level of `pitch_hz` in one channel of `out` (rate `rate_hz`), against full amplitude,
// by correlation over a Hann-windowed stretch away from the ends.
double level_db(const std::vector<std::int16_t>& out, double rate_hz, double pitch_hz, int channel) {
  const std::size_t frames = out.size() / 2, from = 500, to = frames - 500;
  double re = 0, im = 0, weight = 0;
  for (std::size_t j = from; j < to; ++j) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(j - from) /
                                          static_cast<double>(to - from));
    const double phase = 2 * std::numbers::pi * pitch_hz * static_cast<double>(j) / rate_hz;
    const double v = out[j * 2 + static_cast<std::size_t>(channel)] * w;
    re += v * std::cos(phase);
    im += v * std::sin(phase);
    weight += w;
  }
  return 20 * std::log10(2 * std::hypot(re, im) / weight / amplitude);
}

// Given a second of a tone at the card's rate for each of a few voice counts, when it
// is converted to 44100 Hz, then in the band the output is the same tone to within the
// error given (both channels), and its first image, at the card's rate less the tone,
// is at least 80 dB down.
TEST(FixedRatioResampler, KeepsTonesInTheBandAndStopsTheirImages) {
  struct Case {
    int voices;
    double share;     // the tone's pitch as a share of the card's Nyquist frequency
    double worst_db;  // error against the ideal tone: 16-bit rounding of the input, the
                      // taps and the output alone leave about -80 dB
  };
  const Case cases[] = {
      {15, 0.1, -76}, {16, 0.5, -76}, {20, 0.3, -76}, {24, 0.78, -72}, {32, 0.1, -76}, {32, 0.78, -72},
  };
  for (const Case& c : cases) {
    const double in_hz = card_hz / c.voices, pitch_hz = c.share * in_hz / 2;
    SCOPED_TRACE(testing::Message() << c.voices << " voices, tone " << pitch_hz << " Hz");
    const auto in = stereo_sine(pitch_hz, in_hz, static_cast<std::size_t>(in_hz));
    const auto out = resample_all(in, c.voices, 14, {220, 77, 513, 1, 301});
    const std::size_t frames = out.size() / 2;
    ASSERT_GT(frames, 2000u);
    double error = 0, signal = 0;
    for (std::size_t j = 200; j + 200 < frames; ++j) {
      const double ideal = amplitude * std::sin(2 * std::numbers::pi * pitch_hz * static_cast<double>(j) / 44100);
      for (int ch = 0; ch < 2; ++ch) {
        const double d = out[j * 2 + static_cast<std::size_t>(ch)] - (ch == 0 ? ideal : -ideal);
        error += d * d;
        signal += amplitude * amplitude / 2;
      }
    }
    EXPECT_LT(10 * std::log10(error / signal), c.worst_db);
    for (int ch = 0; ch < 2; ++ch) {
      EXPECT_NEAR(level_db(out, 44100, pitch_hz, ch), 0, 0.05);
      EXPECT_LT(level_db(out, 44100, in_hz - pitch_hz, ch), -80);
    }
  }
}

// Given input of an awkward length, when it is cut into blocks in different ways, then
// the output is the same bytes every time and ceil(frames x up / down) long: nothing
// held back, nothing invented, so time in the file matches time at the card.
TEST(FixedRatioResampler, OutputDoesNotDependOnTheBlocks) {
  const std::vector<std::int16_t> in = stereo_sine(440, 20000, 10007);
  for (int voices : {15, 16, 21, 27, 32}) {
    SCOPED_TRACE(testing::Message() << voices << " voices");
    const int common = std::gcd(voices, 14);
    const auto whole = resample_all(in, voices, 14, {100000});
    const std::size_t up = static_cast<std::size_t>(voices / common), down = static_cast<std::size_t>(14 / common);
    EXPECT_EQ(whole.size() / 2, (10007 * up + down - 1) / down);
    EXPECT_EQ(resample_all(in, voices, 14, {1}), whole);
    EXPECT_EQ(resample_all(in, voices, 14, {220, 77, 513, 3, 301}), whole);
    EXPECT_EQ(resample_all(in, voices, 14, {23, 24, 25}), whole);
  }
}

// Given noise over the whole 16-bit range, then every output frame is the sum by hand:
// its phase's taps times the input frames they cover (silence before the first), rounded
// and clipped to 16 bits, whatever form the processor's vector unit computes it with.
TEST(FixedRatioResampler, EveryFrameIsItsTapsTimesItsFrames) {
  std::vector<std::int16_t> in(2 * 3001);
  std::uint32_t seed = 7;
  for (auto& v : in) v = static_cast<std::int16_t>((seed = seed * 1103515245u + 12345u) >> 16);
  constexpr int half = host::FixedRatioResampler::taps / 2;
  for (int voices : {15, 24, 32}) {
    SCOPED_TRACE(testing::Message() << voices << " voices");
    const host::FixedRatioResampler r(voices, 14);
    const auto out = resample_all(in, voices, 14, {700});
    const std::size_t frames = in.size() / 2;
    for (std::size_t j = 0; j + static_cast<std::size_t>(half) * 3 < out.size() / 2; ++j) {
      const std::size_t at = j * static_cast<std::size_t>(r.down());
      const std::size_t base = at / static_cast<std::size_t>(r.up());
      const auto taps = r.phase_taps(static_cast<int>(at % static_cast<std::size_t>(r.up())));
      for (std::size_t c = 0; c < 2; ++c) {
        std::int64_t sum = 0;
        for (int k = 0; k < host::FixedRatioResampler::taps; ++k) {
          const auto frame = static_cast<std::int64_t>(base) - half + 1 + k;
          if (frame >= 0 && frame < static_cast<std::int64_t>(frames))
            sum += std::int64_t{taps[static_cast<std::size_t>(k)]} * in[static_cast<std::size_t>(frame) * 2 + c];
        }
        const std::int64_t rounded = (sum + (1 << (host::FixedRatioResampler::tap_shift - 1))) >> host::FixedRatioResampler::tap_shift;
        ASSERT_EQ(out[j * 2 + c], std::clamp<std::int64_t>(rounded, -32768, 32767)) << "frame " << j << " side " << c;
      }
    }
  }
}

// Given a constant, even full scale either way, then after the filter's start the output
// is that constant exactly: every phase's taps add up to one and nothing overflows.
TEST(FixedRatioResampler, PassesAConstantExactly) {
  for (std::int16_t level : {std::int16_t{1000}, std::int16_t{32767}, std::int16_t{-32768}}) {
    const std::vector<std::int16_t> in(2 * 5000, level);
    for (int voices : {16, 23, 32}) {
      const auto out = resample_all(in, voices, 14, {300});
      for (std::size_t j = 200; j + 200 < out.size(); ++j) ASSERT_EQ(out[j], level) << voices << " voices, " << j;
    }
  }
  host::FixedRatioResampler r(16, 14);
  for (int p = 0; p < r.up(); ++p) {
    const auto t = r.phase_taps(p);
    EXPECT_EQ(std::accumulate(t.begin(), t.end(), 0), 1 << host::FixedRatioResampler::tap_shift) << "phase " << p;
  }
}

}  // namespace
