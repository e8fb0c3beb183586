// Stereo 16-bit frames through libsamplerate, for every place the card's output
// changes rate: the WAV file and the audio device.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

typedef struct SRC_STATE_tag SRC_STATE;

namespace host {

class StereoResampler {
 public:
  using Emit = std::function<void(std::span<const std::int16_t> interleaved)>;

  explicit StereoResampler(int quality);  // a libsamplerate converter type
  ~StereoResampler();
  StereoResampler(const StereoResampler&) = delete;
  StereoResampler& operator=(const StereoResampler&) = delete;

  bool ok() const { return state_ != nullptr; }
  const std::string& error() const { return error_; }

  // Converts `interleaved` at output/input `ratio`, handing every converted piece to
  // `emit`; with `end_of_input` what the converter still holds comes out too. False on a
  // converter error (see error()).
  bool process(std::span<const std::int16_t> interleaved, double ratio, bool end_of_input, const Emit& emit);
  // Forgets what the converter holds: the next stretch starts afresh.
  void reset();

 private:
  SRC_STATE* state_ = nullptr;
  std::string error_;
  std::vector<float> in_;
  std::vector<float> out_;
  std::vector<std::int16_t> out16_;
};

}  // namespace host
