// Reading back the WAV files the host writes, as 16-bit samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace testing_support {

struct WavFile {
  int rate_hz = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;  // interleaved
  std::size_t frames() const { return channels ? samples.size() / static_cast<std::size_t>(channels) : 0; }
};

// Empty (no channels, no samples) when the file cannot be read as sound.
WavFile read_wav(const std::filesystem::path& path);

}  // namespace testing_support
