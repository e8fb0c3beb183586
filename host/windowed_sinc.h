// The low-pass both resamplers build their tables from: a sinc cut off at `cutoff` (a share
// of the input's Nyquist frequency), shaped by a Kaiser window whose beta gives about 80 dB
// of stopband.
#pragma once

#include <cmath>
#include <numbers>

namespace host {

inline constexpr double kaiser_beta = 7.857;

// The zeroth-order modified Bessel function, by its series: ample for a window.
inline double bessel_i0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

// The tap for an input frame `u` frames from the output's position, in a filter that
// reaches `half` frames to each side.
inline double windowed_sinc_tap(double u, double cutoff, double half) {
  const double x = cutoff * u;
  const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
  const double edge = u / half;
  const double window =
      std::abs(edge) >= 1 ? 0.0 : bessel_i0(kaiser_beta * std::sqrt(1 - edge * edge)) / bessel_i0(kaiser_beta);
  return cutoff * sinc * window;
}

}  // namespace host
