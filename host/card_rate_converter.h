// The card's output, at whatever rate its voice count gives, to 44100 Hz for the WAV file
// and the recording. At 14 active voices the card itself runs at 44100 Hz and its frames
// pass untouched; at any other count the ratio is n / 14 and a fixed-ratio polyphase
// filter converts them. A rate no voice count gives (none the card makes) goes through
// the general windowed-sinc interpolator.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "host/fixed_ratio_resampler.h"
#include "host/live_resampler.h"

namespace host {

class CardRateConverter {
 public:
  static constexpr int rate_hz = 44100;

  // Appends `interleaved`, at `input_rate_hz`, to `out` at rate_hz. A change of rate ends
  // the stretch before it (its tail comes out first), so every stretch keeps its own
  // length, ceil(frames x 44100 / rate) within a frame.
  void convert(std::span<const std::int16_t> interleaved, double input_rate_hz, std::vector<std::int16_t>& out);
  // Ends the current stretch: what the filter still holds comes out.
  void finish(std::vector<std::int16_t>& out);

 private:
  double rate_hz_ = 0;  // the current stretch's input rate; 0: none
  std::unique_ptr<FixedRatioResampler> fixed_;
  std::unique_ptr<LiveResampler> general_;
};

}  // namespace host
