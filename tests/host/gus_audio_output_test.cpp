// Realtime sound output: the ring between the guest and the device callback, its
// bound on latency, underruns, and running on without a device.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <sstream>
#include <thread>
#include <vector>

#include "host/audio_output.h"

namespace {

using host::AudioOutput;

// `frames` of a sine at `pitch_hz` sampled at `rate_hz`, starting at frame `from`.
std::vector<std::int16_t> sine(double pitch_hz, double rate_hz, std::size_t from, std::size_t frames) {
  std::vector<std::int16_t> out;
  for (std::size_t i = from; i < from + frames; ++i) {
    const auto s = static_cast<std::int16_t>(
        std::lround(12000 * std::sin(2 * std::numbers::pi * pitch_hz * static_cast<double>(i) / rate_hz)));
    out.push_back(s);
    out.push_back(s);
  }
  return out;
}

AudioOutput::Settings twin() {
  AudioOutput::Settings s;
  s.device = AudioOutput::Device::none;
  s.rate_hz = 48000;
  s.device_buffer_frames = 480;
  return s;
}

// Given the card at 38587.5 Hz (16 voices) and a 48 kHz device, when the guest hands
// 10 ms at a time and the device takes 10 ms at a time, then the device hears the tone
// at its pitch, with no underrun once sound flows.
TEST(GusAudioOutput, ResamplesToTheDeviceRateAndKeepsThePitch) {
  std::ostringstream errors;
  AudioOutput out(twin(), errors, "test");
  const double card_rate = 617400.0 / 16;
  std::vector<std::int16_t> heard;
  std::size_t fed = 0;
  for (int block = 0; block < 100; ++block) {
    const auto n = static_cast<std::size_t>(std::lround(card_rate * (block + 1) / 100)) - fed;
    out.audio(0, sine(500.0, card_rate, fed, n), card_rate);
    fed += n;
    std::vector<std::int16_t> device(480 * 2);
    out.fill(device);  // silence until the output has buffered its start
    heard.insert(heard.end(), device.begin(), device.end());
  }
  EXPECT_EQ(out.underruns(), 0u);
  EXPECT_EQ(out.dropped_frames(), 0u);
  EXPECT_TRUE(errors.str().empty());
  std::vector<double> crossings;
  for (std::size_t i = 2 * 4800 + 2; i < heard.size(); i += 2)
    if (heard[i - 2] < 0 && heard[i] >= 0)
      crossings.push_back(static_cast<double>(i / 2 - 1) +
                          -heard[i - 2] / static_cast<double>(heard[i] - heard[i - 2]));
  ASSERT_GT(crossings.size(), 100u);
  const double pitch = static_cast<double>(crossings.size() - 1) * 48000 / (crossings.back() - crossings.front());
  EXPECT_NEAR(pitch, 500.0, 0.1);
}

// When the card's rate changes (the player sets its voice count), nothing is lost: the
// device gets the length of both stretches at its own rate.
TEST(GusAudioOutput, RateChangeLosesNoTime) {
  std::ostringstream errors;
  // This device takes whatever is there, which steering would read as a fast clock.
  AudioOutput::Settings settings = twin();
  settings.steer_rate = false;
  AudioOutput out(settings, errors, "test");
  std::size_t heard = 0;
  auto feed = [&](double rate, double seconds) {
    const auto total = static_cast<std::size_t>(std::lround(rate * seconds));
    for (std::size_t done = 0; done < total; done += 200) {
      const std::size_t n = std::min<std::size_t>(200, total - done);
      out.audio(0, sine(300, rate, done, n), rate);
      const std::size_t available = out.buffered_frames();
      std::vector<std::int16_t> device(available * 2);
      out.fill(device);
      heard += available - out.buffered_frames();
    }
  };
  feed(44100.0, 0.1);
  feed(617400.0 / 16, 0.1);
  feed(44100.0, 0.1);  // the last stretch's tail stays in the resampler
  EXPECT_EQ(out.dropped_frames(), 0u);
  // All but the few frames the resampler holds back of the last stretch.
  EXPECT_NEAR(static_cast<double>(heard), 0.3 * 48000 - 21, 3);
}

// The ring never holds more than the latency bound allows; a guest running ahead loses
// its newest frames, a device running ahead hears silence and counts an underrun.
TEST(GusAudioOutput, RingBoundsLatencyAndCountsUnderruns) {
  std::ostringstream errors;
  AudioOutput out(twin(), errors, "test");
  std::vector<std::int16_t> device(480 * 2);
  out.fill(device);
  EXPECT_EQ(out.underruns(), 0u) << "silence before any sound is not an underrun";

  out.audio(0, sine(440, 44100, 0, 44100), 44100.0);  // a whole second at once
  EXPECT_LE(out.buffered_frames(), out.ring_limit_frames());
  EXPECT_GT(out.dropped_frames(), 0u);
  const double latency_ms =
      1000.0 * static_cast<double>(out.ring_limit_frames() + static_cast<std::size_t>(out.device_buffer_frames())) /
      out.device_rate_hz();
  EXPECT_LT(latency_ms, AudioOutput::max_latency_ms);

  const std::size_t buffered = out.buffered_frames();
  std::vector<std::int16_t> big((buffered + 100) * 2, 1);
  out.fill(big);
  EXPECT_EQ(out.underruns(), 1u);
  EXPECT_EQ(out.buffered_frames(), 0u);
  EXPECT_NE(big[2 * (buffered - 1)], 1);
  for (std::size_t i = 2 * buffered; i < big.size(); ++i) ASSERT_EQ(big[i], 0) << "sample " << i;
}

struct DriverEnvironment {
  explicit DriverEnvironment(const char* driver) { setenv("SDL_AUDIODRIVER", driver, 1); }
  ~DriverEnvironment() { unsetenv("SDL_AUDIODRIVER"); }
};

// With no audio device to be had the machine runs on silently after one line.
TEST(GusAudioOutput, WithoutADeviceRunsOnSilentlyAfterOneLine) {
  DriverEnvironment env("no_such_audio_driver");
  std::ostringstream errors;
  AudioOutput out({}, errors, "intro");
  EXPECT_FALSE(out.has_device());
  const std::string text = errors.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_EQ(text.rfind("intro: ", 0), 0u) << text;
  out.audio(0, sine(440, 44100, 0, 4410), 44100.0);
  EXPECT_EQ(out.buffered_frames(), 0u);
}

// On SDL's dummy driver a device opens and its callback drains the ring.
TEST(GusAudioOutput, DummyDeviceDrainsTheRing) {
  DriverEnvironment env("dummy");
  std::ostringstream errors;
  AudioOutput out({}, errors, "intro");
  ASSERT_TRUE(out.has_device()) << errors.str();
  EXPECT_GT(out.device_rate_hz(), 0);
  out.audio(0, sine(440, 44100, 0, 441), 44100.0);
  // The callback thread runs at the device's pace; give it ample time.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (out.buffered_frames() > 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(out.buffered_frames(), 0u);
}

}  // namespace
