// Test signals for the resamplers: a stereo sine with the right channel inverted, so a
// mix-up of the channels shows.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace testing_support {

inline std::vector<std::int16_t> stereo_sine(double pitch_hz, double rate_hz, std::size_t frames, double amplitude) {
  std::vector<std::int16_t> out;
  for (std::size_t i = 0; i < frames; ++i) {
    const auto s = static_cast<std::int16_t>(
        std::lround(amplitude * std::sin(2 * std::numbers::pi * pitch_hz * static_cast<double>(i) / rate_hz)));
    out.push_back(s);
    out.push_back(static_cast<std::int16_t>(-s));
  }
  return out;
}

}  // namespace testing_support
