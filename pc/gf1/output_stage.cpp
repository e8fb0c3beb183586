// The line output's coupling high-pass.
#include "pc/gf1/output_stage.h"

#include "pc/gf1/mix_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MOLK_HAVE_X86 1
#endif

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

bool OutputStage::silence_input(float* left, float* right, int frames) {
  if (input_connected_) return false;
  std::fill_n(left, frames, 0.0f);
  std::fill_n(right, frames, 0.0f);
  return at_rest();
}

void OutputStage::filter_plain(float* left, float* right, int from, int frames) {
  // Both sides in one loop: each side's recurrence waits on its own last output, so the
  // two chains run side by side instead of one after the other. Each side does exactly
  // its own operations, in its own order.
  const double pole = pole_;
  double x1_left = left_.last_input, y_left = left_.output;
  double x1_right = right_.last_input, y_right = right_.output;
  for (int f = from; f < frames; ++f) {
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

void OutputStage::process(float* left, float* right, int frames) {
  if (silence_input(left, right, frames)) return;
  // The DAC saturates first: what the capacitors are given is at most full scale, so a
  // mix held over it reaches the listener as full scale dying away, not as a level cut
  // flat only once the coupling has let it fall.
  saturate(left, right, frames, dac_lowest, dac_highest);
  filter_plain(left, right, 0, frames);
}

void OutputStage::process_to_16bit(float* left, float* right, int frames, std::int16_t* out) {
  if (silence_input(left, right, frames)) {
    std::fill_n(out, 2 * static_cast<std::size_t>(frames), std::int16_t{0});
    return;
  }
  int done = 0;
#ifdef MOLK_HAVE_X86
  // The saturation, the recurrence and the 16-bit stage in one pass, both sides of a
  // frame in one register. The recurrence is a chain of a multiply and an add a frame
  // that no reordering keeps exact; what is not on it (the clamp, the conversions, the
  // packing) runs beside it instead of in passes of its own. The lanes do the plain
  // loop's operations exactly: no multiply-add is fused (see the build), and the
  // rounding to 16 bits is the default nearest-even mode, as interleave_16bit's.
  const __m128 low = _mm_set1_ps(dac_lowest), high = _mm_set1_ps(dac_highest);
  const __m128d pole = _mm_set1_pd(pole_);
  __m128d x1 = _mm_set_pd(right_.last_input, left_.last_input);
  __m128d y = _mm_set_pd(right_.output, left_.output);
  for (; done + 4 <= frames; done += 4) {
    const __m128 l = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(left + done), high), low);
    const __m128 r = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(right + done), high), low);
    const __m128 lr01 = _mm_unpacklo_ps(l, r);  // L0 R0 L1 R1
    const __m128 lr23 = _mm_unpackhi_ps(l, r);  // L2 R2 L3 R3
    const __m128d x0 = _mm_cvtps_pd(lr01), x_1 = _mm_cvtps_pd(_mm_movehl_ps(lr01, lr01));
    const __m128d x2 = _mm_cvtps_pd(lr23), x3 = _mm_cvtps_pd(_mm_movehl_ps(lr23, lr23));
    const __m128d y0 = _mm_add_pd(_mm_mul_pd(pole, y), _mm_sub_pd(x0, x1));
    const __m128d y1 = _mm_add_pd(_mm_mul_pd(pole, y0), _mm_sub_pd(x_1, x0));
    const __m128d y2 = _mm_add_pd(_mm_mul_pd(pole, y1), _mm_sub_pd(x2, x_1));
    y = _mm_add_pd(_mm_mul_pd(pole, y2), _mm_sub_pd(x3, x2));
    x1 = x3;
    const __m128 f01 = _mm_movelh_ps(_mm_cvtpd_ps(y0), _mm_cvtpd_ps(y1));
    const __m128 f23 = _mm_movelh_ps(_mm_cvtpd_ps(y2), _mm_cvtpd_ps(y));
    // The packs clip to 16 bits, as interleave_16bit's do.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * done),
                     _mm_packs_epi32(_mm_cvtps_epi32(f01), _mm_cvtps_epi32(f23)));
  }
  left_.last_input = _mm_cvtsd_f64(x1);
  right_.last_input = _mm_cvtsd_f64(_mm_unpackhi_pd(x1, x1));
  left_.output = _mm_cvtsd_f64(y);
  right_.output = _mm_cvtsd_f64(_mm_unpackhi_pd(y, y));
#endif
  saturate(left + done, right + done, frames - done, dac_lowest, dac_highest);
  filter_plain(left, right, done, frames);
  interleave_16bit_plain(left + done, right + done, frames - done, out + 2 * done);
}

}  // namespace pc::gf1
