// The device path's resampler: tones in the band come out at their pitch and level with
// little error, what the output rate cannot hold is stopped rather than aliased, the
// length is the input's times the ratio however the input is cut into blocks, and a
// ratio steered from block to block never clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "host/live_resampler.h"
#include "tests/support/tones.h"

namespace {

constexpr double amplitude = 10000;

std::vector<std::int16_t> stereo_sine(double pitch_hz, double rate_hz, std::size_t frames) {
  return testing_support::stereo_sine(pitch_hz, rate_hz, frames, amplitude);
}

// All of `in` through a resampler at a fixed ratio, in blocks of changing sizes as the
// guest hands them, then the end of the stream.
std::vector<std::int16_t> resample_all(const std::vector<std::int16_t>& in, double ratio) {
  host::LiveResampler r(ratio);
  std::vector<std::int16_t> out;
  const std::size_t sizes[] = {220, 77, 513, 1, 301};
  std::size_t at = 0;
  for (std::size_t b = 0; at < in.size() / 2; ++b) {
    const std::size_t n = std::min(sizes[b % 5], in.size() / 2 - at);
    r.process(std::span(in).subspan(at * 2, n * 2), ratio, false, out);
    at += n;
  }
  r.process({}, ratio, true, out);
  return out;
}

// Given a tone at each of a few rates, when it is resampled to a device rate, then in
// the band the output is the same tone at the output rate, to within the error given
// (each channel), and beyond what the output can hold it is stopped.
TEST(LiveResampler, KeepsTonesInTheBandAndStopsWhatWouldAlias) {
  struct Case {
    double in_hz, out_hz, pitch_hz;
    bool in_band;
    double worst_db;  // error against the ideal tone (in band) or level left (beyond)
  };
  const Case cases[] = {
      {44100, 48000, 1000, true, -75},           // the card's usual rate on a 48 kHz device
      {44100, 48000, 15000, true, -60},          // near the top of the kept band
      {617400.0 / 16, 48000, 5000, true, -75},   // 16 voices
      {22050, 48000, 8000, true, -70},           // a large step up: no images
      {44100, 44100, 7000, true, -75},           // in step
      {44100, 32000, 20000, false, -60},         // down: above the output's band
      {44100, 32000, 3000, true, -75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in_hz << " -> " << c.out_hz << " Hz, tone " << c.pitch_hz << " Hz");
    const double ratio = c.out_hz / c.in_hz;
    const auto in = stereo_sine(c.pitch_hz, c.in_hz, static_cast<std::size_t>(c.in_hz));  // a second
    const auto out = resample_all(in, ratio);
    const std::size_t frames = out.size() / 2;
    ASSERT_GT(frames, 1000u);
    double error = 0, signal = 0;
    // The first and last few frames hold the filter's start and end.
    for (std::size_t j = 200; j + 200 < frames; ++j) {
      const double ideal =
          c.in_band ? amplitude * std::sin(2 * std::numbers::pi * c.pitch_hz * static_cast<double>(j) / c.out_hz) : 0;
      for (int ch = 0; ch < 2; ++ch) {
        const double want = ch == 0 ? ideal : -ideal;
        const double d = out[j * 2 + static_cast<std::size_t>(ch)] - want;
        error += d * d;
        signal += amplitude * amplitude / 2;
      }
    }
    EXPECT_LT(10 * std::log10(error / signal), c.worst_db);
  }
}

// Given input of an awkward length cut into blocks of changing sizes, when the stream
// ends, then the output is the input's length times the ratio: nothing held back and
// nothing invented, so time at the device matches time at the card.
TEST(LiveResampler, OutputLengthIsTheInputsTimesTheRatio) {
  const std::vector<std::int16_t> in = stereo_sine(440, 44100, 10007);
  for (double ratio : {48000.0 / 44100, 1.0, 0.7, 1.25, 48000.0 / (617400.0 / 32)}) {
    const auto out = resample_all(in, ratio);
    EXPECT_NEAR(static_cast<double>(out.size() / 2), std::ceil(10007 * ratio), 1.0) << "ratio " << ratio;
  }
}

// Given a tone, when the ratio is steered up and down by half a per cent from one block
// to the next (as the fill steering does), then no step between two output frames is
// larger than the tone's own steepest: the ratio glides, and the history never jumps.
TEST(LiveResampler, ASteeredRatioNeverClicks) {
  const double pitch = 440, in_hz = 44100, out_hz = 48000;
  const std::vector<std::int16_t> in = stereo_sine(pitch, in_hz, 44100 * 3);
  host::LiveResampler r(out_hz / in_hz);
  std::vector<std::int16_t> out;
  for (std::size_t at = 0, b = 0; at < in.size() / 2; at += 220, ++b) {
    const std::size_t n = std::min<std::size_t>(220, in.size() / 2 - at);
    const double ratio = out_hz / in_hz * (b % 2 == 0 ? 1.005 : 0.995);
    r.process(std::span(in).subspan(at * 2, n * 2), ratio, false, out);
  }
  const double steepest = 2 * std::numbers::pi * pitch * amplitude / (out_hz * 0.995);
  double worst = 0;
  for (std::size_t j = 200; j + 1 < out.size() / 2; ++j)
    worst = std::max(worst, std::abs(static_cast<double>(out[(j + 1) * 2] - out[j * 2])));
  EXPECT_LT(worst, steepest * 1.02 + 2);
}

}  // namespace
