/*
 * Brings blocks of sound to one output rate, picking a converter whenever the input rate changes
 * and keeping it, with its held frames, until the next change. Blocks must come in order, and
 * finish() must follow the last one or its tail is lost.
 */
#include "host/card_rate_converter.h"

#include <cmath>

#include "pc/gf1/gf1.h"

namespace host {

namespace {

// The voice count whose card rate is exactly `rate_hz`, or 0.
int voices_at(double rate_hz) {
  // Written as a negation so that NaN is turned away too.
  if (!(rate_hz > 0)) return 0;
  const auto n = std::lround(static_cast<double>(pc::gf1::voice_frames_per_second) / rate_hz);
  if (n < 1 || n > 1024) return 0;
  // Dividing back demands an exact match: 30870 Hz gives 20, while 30871 Hz also rounds to 20 but
  // yields 0.
  return static_cast<double>(pc::gf1::voice_frames_per_second) / static_cast<double>(n) == rate_hz
             ? static_cast<int>(n)
             : 0;
}

}  // namespace

void CardRateConverter::finish(std::vector<std::int16_t>& out) {
  if (fixed_) fixed_->process({}, true, out);
  // Still needs the old input rate, so rate_hz_ is cleared only afterwards.
  if (general_) general_->process({}, rate_hz / rate_hz_, true, out);
  fixed_.reset();
  general_.reset();
  rate_hz_ = 0;
}

void CardRateConverter::convert(std::span<const std::int16_t> interleaved, double input_rate_hz,
                                std::vector<std::int16_t>& out) {
  if (input_rate_hz != rate_hz_) {
    finish(out);
    rate_hz_ = input_rate_hz;
    // At equal rates both converters stay null, which selects the plain copy below.
    if (input_rate_hz != rate_hz) {
      // 617400 / n against 44100 = 617400 / 14: n output frames for every 14 input frames.
      const int voices = voices_at(input_rate_hz);
      if (voices > 0 && pc::gf1::voice_frames_per_second % rate_hz == 0)
        fixed_ = std::make_unique<FixedRatioResampler>(
            voices, static_cast<int>(pc::gf1::voice_frames_per_second / rate_hz));
      else
        general_ = std::make_unique<LiveResampler>(rate_hz / input_rate_hz);
    }
  }
  if (fixed_)
    fixed_->process(interleaved, false, out);
  else if (general_)
    general_->process(interleaved, rate_hz / input_rate_hz, false, out);
  else
    out.insert(out.end(), interleaved.begin(), interleaved.end());
}

}  // namespace host
