// The line output's coupling high-pass.
#include "pc/gf1/output_stage.h"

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

void OutputStage::Side::process(float* samples, int frames, double pole) {
  double x1 = last_input;
  double y = output;
  for (int f = 0; f < frames; ++f) {
    const double x = samples[f];
    y = pole * y + (x - x1);
    x1 = x;
    samples[f] = static_cast<float>(y);
  }
  if (std::abs(y) < negligible) y = 0;
  last_input = x1;
  output = y;
}

void OutputStage::process(float* left, float* right, int frames) {
  if (!input_connected_) {
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);
    if (at_rest()) return;
  }
  left_.process(left, frames, pole_);
  right_.process(right, frames, pole_);
}

}  // namespace pc::gf1
