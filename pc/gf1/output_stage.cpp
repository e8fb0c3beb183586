// The line output's coupling high-pass.
#include "pc/gf1/output_stage.h"

#include "pc/gf1/mix_kernels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pc::gf1 {

namespace {
// Far below anything a 16-bit output can show; a level decaying past it is taken as
// gone, so a long stretch of one held value never ends in denormal arithmetic.
constexpr double negligible = 1e-30;
}  // namespace

void OutputStage::set_rate(double rate_hz) {
  rate_hz_ = rate_hz;
  pole_ = std::exp(-2.0 * std::numbers::pi * line_output_corner_hz / rate_hz);
}

void OutputStage::process(float* left, float* right, int frames) {
  if (!input_connected_) {
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);
    if (at_rest()) return;
  }
  // Both sides in one loop: each side's recurrence waits on its own last output, so the
  // two chains run side by side instead of one after the other. Each side does exactly
  // its own operations, in its own order.
  // The DAC saturates first: what the capacitors are given is at most full scale, so a
  // mix held over it reaches the listener as full scale dying away, not as a level cut
  // flat only once the coupling has let it fall.
  saturate(left, right, frames, dac_lowest, dac_highest);
  const double pole = pole_;
  double x1_left = left_.last_input, y_left = left_.output;
  double x1_right = right_.last_input, y_right = right_.output;
  for (int f = 0; f < frames; ++f) {
    const auto x_left = static_cast<double>(left[f]);
    const auto x_right = static_cast<double>(right[f]);
    y_left = pole * y_left + (x_left - x1_left);
    y_right = pole * y_right + (x_right - x1_right);
    x1_left = x_left;
    x1_right = x_right;
    left[f] = static_cast<float>(y_left);
    right[f] = static_cast<float>(y_right);
  }
  if (std::abs(y_left) < negligible) y_left = 0;
  if (std::abs(y_right) < negligible) y_right = 0;
  left_.last_input = x1_left;
  left_.output = y_left;
  right_.last_input = x1_right;
  right_.output = y_right;
}

}  // namespace pc::gf1
