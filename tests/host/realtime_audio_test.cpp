// Realtime sound over a long run: the device's clock and the wall clock never agree
// exactly, and the ring between them must neither run dry nor overflow, with latency
// kept under its bound and the pitch left alone when the clocks do agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <vector>

#include "host/audio_output.h"

namespace {

using host::AudioOutput;

AudioOutput::Settings twin(int device_buffer_frames) {
  AudioOutput::Settings s;
  s.device = AudioOutput::Device::none;
  s.rate_hz = 48000;
  s.device_buffer_frames = device_buffer_frames;
  return s;
}

// A tone generator that keeps its phase across blocks.
struct Tone {
  double pitch_hz;
  double rate_hz;
  std::size_t next = 0;
  std::vector<std::int16_t> block(std::size_t frames) {
    std::vector<std::int16_t> out;
    for (std::size_t i = next; i < next + frames; ++i) {
      const auto s = static_cast<std::int16_t>(
          std::lround(12000 * std::sin(2 * std::numbers::pi * pitch_hz * static_cast<double>(i) / rate_hz)));
      out.push_back(s);
      out.push_back(s);
    }
    next += frames;
    return out;
  }
};

struct Drift {
  const char* name;
  double device_skew;  // the device's clock runs this much fast (> 0) or slow (< 0)
  double card_rate_hz;
  int device_buffer_frames;
};

class RealtimeDrift : public testing::TestWithParam<Drift> {};

// Given a guest that hands the card's output on every 5 ms of wall time and a device
// whose clock differs from the wall clock, when a run as long as the intro goes by,
// then no callback runs dry, no frame is dropped, the ring stays under the latency
// bound, and the steering settles on the clocks' difference.
TEST_P(RealtimeDrift, LongRunNeverUnderrunsNorDrops) {
  const Drift d = GetParam();
  std::ostringstream errors;
  AudioOutput out(twin(d.device_buffer_frames), errors, "test");
  Tone tone{440, d.card_rate_hz};
  const double seconds = 180;
  const double device_rate = 48000 * (1 + d.device_skew);
  std::vector<std::int16_t> device(static_cast<std::size_t>(d.device_buffer_frames) * 2);
  std::size_t produced = 0, consumed = 0, most_buffered = 0;
  const auto steps = static_cast<long>(seconds * 1000);
  for (long ms = 1; ms <= steps; ++ms) {
    const double now = static_cast<double>(ms) / 1000;
    if (ms % 5 == 0) {
      const auto due = static_cast<std::size_t>(std::floor(now * d.card_rate_hz));
      out.audio(0, tone.block(due - produced), d.card_rate_hz);
      produced = due;
    }
    most_buffered = std::max(most_buffered, out.buffered_frames());
    while (static_cast<double>(consumed + device.size() / 2) <= now * device_rate) {
      out.fill(device);
      consumed += device.size() / 2;
    }
  }
  EXPECT_EQ(out.underruns(), 0u);
  EXPECT_EQ(out.dropped_frames(), 0u);
  EXPECT_LE(most_buffered, out.ring_limit_frames());
  const double latency_ms =
      1000.0 * static_cast<double>(most_buffered + static_cast<std::size_t>(out.device_buffer_frames())) / 48000;
  EXPECT_LT(latency_ms, AudioOutput::max_latency_ms);
  // Steady state: the ratio makes up for the device's clock.
  EXPECT_NEAR(out.ratio_adjust(), d.device_skew, 0.0005);
  EXPECT_TRUE(errors.str().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, RealtimeDrift,
    testing::Values(Drift{"device_in_step", 0.0, 44100, 512}, Drift{"device_fast", 0.003, 44100, 512},
                    Drift{"device_slow", -0.003, 44100, 512},
                    Drift{"device_fast_card_at_16_voices", 0.002, 617400.0 / 16, 512},
                    Drift{"device_slow_small_buffer", -0.002, 617400.0 / 16, 256}),
    [](const testing::TestParamInfo<Drift>& case_info) { return std::string(case_info.param.name); });

// Given a device whose clock wanders as SDL's dummy device's does (4 % fast, as it
// sleeps a rounded 5 ms a buffer, then slower and faster by up to half a per cent over
// a minute, and by a few tenths from one second to the next, as the machine's load
// makes it wake late), when a run as long as the intro goes by, then the measured rate
// follows it closely enough that the ring neither runs dry nor overflows.
TEST(RealtimeAudio, ADeviceClockThatWandersIsFollowed) {
  std::ostringstream errors;
  constexpr int buffer_frames = 256;
  AudioOutput out(twin(buffer_frames), errors, "test");
  Tone tone{440, 44100};
  std::vector<std::int16_t> device(buffer_frames * 2);
  std::uint32_t noise = 12345;
  double second_skew = 0;
  auto device_rate = [&](double t) {
    return 48000 * (1.04 + 0.005 * std::sin(2 * std::numbers::pi * t / 60) + second_skew);
  };
  constexpr double step = 0.00025;
  std::size_t produced = 0, most_buffered = 0;
  double next_callback = 0, next_second = 0;
  for (long i = 1; i <= static_cast<long>(180 / step); ++i) {
    const double now = static_cast<double>(i) * step;
    if (now >= next_second) {
      noise = noise * 1664525u + 1013904223u;
      second_skew = 0.003 * (static_cast<double>(noise >> 8) / static_cast<double>(1u << 24) * 2 - 1);
      next_second += 1;
    }
    if (i % 20 == 0) {  // every 5 ms
      const auto due = static_cast<std::size_t>(std::floor(now * 44100));
      out.audio(0, tone.block(due - produced), 44100);
      produced = due;
    }
    most_buffered = std::max(most_buffered, out.buffered_frames());
    if (now >= next_callback) {
      out.play(device, static_cast<std::int64_t>(std::llround(now * 1e9)));
      next_callback += buffer_frames / device_rate(now);
    }
  }
  EXPECT_EQ(out.underruns(), 0u);
  EXPECT_EQ(out.dropped_frames(), 0u);
  EXPECT_LE(most_buffered, out.ring_limit_frames());
  // What --audio-stats reports: measured at the callbacks, under the bound.
  EXPECT_GT(out.worst_latency_ms(), 10.0);
  EXPECT_LT(out.worst_latency_ms(), AudioOutput::max_latency_ms);
  EXPECT_NEAR(out.measured_device_rate_hz() / device_rate(180), 1, 0.004);
}

// Given sound flowing, when the guest stalls long enough for the ring to run dry, then
// that counts one underrun, not one per callback, and once the guest is back the ring
// fills to its target before playing again.
TEST(RealtimeAudio, AStallCountsOneUnderrunAndPlaybackRefills) {
  std::ostringstream errors;
  AudioOutput out(twin(480), errors, "test");
  Tone tone{440, 48000};
  std::vector<std::int16_t> device(480 * 2);
  out.audio(0, tone.block(out.target_fill_frames() + 480), 48000);
  for (int i = 0; i < 10; ++i) out.fill(device);  // the guest stalls for 100 ms
  EXPECT_EQ(out.underruns(), 1u);
  EXPECT_EQ(out.buffered_frames(), 0u);

  out.audio(0, tone.block(480), 48000);
  out.fill(device);
  EXPECT_EQ(out.buffered_frames(), 480u) << "too little to play yet: the ring is refilling";
  EXPECT_TRUE(std::all_of(device.begin(), device.end(), [](std::int16_t s) { return s == 0; }));
  EXPECT_EQ(out.underruns(), 1u) << "refilling is not another underrun";
  out.audio(0, tone.block(out.target_fill_frames()), 48000);
  out.fill(device);
  EXPECT_FALSE(std::all_of(device.begin(), device.end(), [](std::int16_t s) { return s == 0; }));
  EXPECT_EQ(out.underruns(), 1u);
}

// When the clocks agree and the ring sits near its target, the ratio is left exactly
// nominal: the tone is not bent by the steering.
TEST(RealtimeAudio, InStepClocksLeaveTheRatioNominal) {
  std::ostringstream errors;
  AudioOutput out(twin(480), errors, "test");
  Tone tone{440, 48000};
  std::vector<std::int16_t> device(480 * 2);
  for (int i = 0; i < 1000; ++i) {
    out.audio(0, tone.block(480), 48000);
    out.fill(device);
    ASSERT_EQ(out.ratio_adjust(), 0.0) << "block " << i;
  }
  EXPECT_EQ(out.underruns(), 0u);
}

}  // namespace
