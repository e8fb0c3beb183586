#include "host/fixed_ratio_resampler.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MOLK_HAVE_X86 1
#endif

#include "host/windowed_sinc.h"

namespace host {

namespace {

constexpr int half = FixedRatioResampler::taps / 2;
// The cutoff, as a share of the narrower of the two Nyquist frequencies: the transition
// band (about a fifth of it, for 48 taps) is centred there, so the band is kept to about
// 80 % and what would alias or image is stopped.
constexpr double cutoff_share = 0.9;
constexpr std::int32_t unity = 1 << FixedRatioResampler::tap_shift;

std::int16_t to_sample(std::int32_t sum) {
  const std::int32_t v = (sum + (unity >> 1)) >> FixedRatioResampler::tap_shift;
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, -32768, 32767));
}

// Sum of taps[k] x frames[k] over all taps, for each channel. Every partial sum stays
// inside 32 bits (the table is built so), so any order gives the same value and the
// vector form is exact.
struct Pair {
  std::int32_t left, right;
};

Pair dot_plain(const std::int16_t* taps, const std::int16_t* left, const std::int16_t* right) {
  Pair sum{0, 0};
  for (int k = 0; k < FixedRatioResampler::taps; ++k) {
    sum.left += std::int32_t{taps[k]} * left[k];
    sum.right += std::int32_t{taps[k]} * right[k];
  }
  return sum;
}

#ifdef MOLK_HAVE_X86
static_assert(FixedRatioResampler::taps % 16 == 0);

// Output frames [0, n) from `base` and `phase` on: the dot products and the rounding to
// 16 bits as dot_plain and to_sample make them (every partial sum exact, so the vector
// order gives the same sums; the pack saturates exactly as the clamp), inline. The phases repeat every `up` frames, `down` input frames on, so each
// frame's taps and position come from a table of one period rather than from the frame
// before: the frames are independent of one another and overlap in the processor.
__attribute__((target("avx2"))) void produce_avx2(const std::int16_t* table, const std::int16_t* left,
                                                  const std::int16_t* right, std::size_t n, int up, int down,
                                                  std::size_t& base, int& phase, std::int16_t* out) {
  std::array<const std::int16_t*, FixedRatioResampler::max_phases> taps_of;
  std::array<std::size_t, FixedRatioResampler::max_phases> first_of;
  const auto period = static_cast<std::size_t>(up);
  for (std::size_t k = 0; k < period; ++k) {
    taps_of[k] = table + static_cast<std::size_t>(phase) * FixedRatioResampler::taps;
    first_of[k] = base + 1 - half;
    phase += down;
    while (phase >= up) {
      phase -= up;
      ++base;
    }
  }
  // `base` and `phase` now stand one period on, as they will after every whole one.
  const std::size_t base_step = base - (first_of[0] + half - 1);
  base = first_of[0] + half - 1;
  phase = static_cast<int>((taps_of[0] - table) / FixedRatioResampler::taps);
  const __m128i rounding = _mm_set1_epi32(unity >> 1);
  std::size_t shift = 0;  // input frames moved on by the periods done
  for (std::size_t j = 0, k = 0; j < n; ++j) {
    const std::int16_t* t = taps_of[k];
    const std::int16_t* l_in = left + first_of[k] + shift;
    const std::int16_t* r_in = right + first_of[k] + shift;
    __m256i l = _mm256_setzero_si256(), r = _mm256_setzero_si256();
    for (int i = 0; i < FixedRatioResampler::taps; i += 16) {
      const __m256i ti = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i));
      l = _mm256_add_epi32(l, _mm256_madd_epi16(ti, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l_in + i))));
      r = _mm256_add_epi32(r, _mm256_madd_epi16(ti, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r_in + i))));
    }
    const __m256i h = _mm256_hadd_epi32(l, r);
    const __m128i q = _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
    // left, right, left, right
    const __m128i sums = _mm_hadd_epi32(q, q);
    const __m128i shifted = _mm_srai_epi32(_mm_add_epi32(sums, rounding), FixedRatioResampler::tap_shift);
    const __m128i packed = _mm_packs_epi32(shifted, shifted);
    const auto pair = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
    std::memcpy(out + j * 2, &pair, sizeof pair);
    if (++k == period) {
      k = 0;
      shift += base_step;
    }
  }
  // Where frame n would start: the periods done, then what is left of one, the slow way.
  base += shift;
  for (std::size_t k = 0; k < n % period; ++k) {
    phase += down;
    while (phase >= up) {
      phase -= up;
      ++base;
    }
  }
}

bool avx2_available() {
  // Looked up on first use, not while the program's constructors run.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#endif

}  // namespace

FixedRatioResampler::FixedRatioResampler(int up, int down) {
  assert(up > 0 && down > 0);
  const int common = std::gcd(up, down);
  up_ = up / common;
  down_ = down / common;
  assert(up_ <= max_phases);
  const double cutoff = cutoff_share * std::min(1.0, static_cast<double>(up_) / down_);
  table_.resize(static_cast<std::size_t>(up_) * taps);
  for (int p = 0; p < up_; ++p) {
    // Tap k weighs input frame (base - half + 1 + k) at distance u from the output's
    // position base + p / up.
    const double f = static_cast<double>(p) / up_;
    double row[taps];
    double sum = 0;
    for (int k = 0; k < taps; ++k) {
      const double u = f + half - 1 - k;
      row[k] = windowed_sinc_tap(u, cutoff, half);
      sum += row[k];
    }
    // Every phase passes a constant exactly: the rounded taps are made to add up to one,
    // the rounding's remainder going to the largest tap, so no phase hums at its rate.
    std::int16_t* q = table_.data() + static_cast<std::size_t>(p) * taps;
    std::int32_t total = 0, magnitude = 0;
    int largest = 0;
    for (int k = 0; k < taps; ++k) {
      q[k] = static_cast<std::int16_t>(std::lrint(row[k] / sum * unity));
      total += q[k];
      if (std::abs(q[k]) > std::abs(q[largest])) largest = k;
    }
    q[largest] = static_cast<std::int16_t>(q[largest] + (unity - total));
    for (int k = 0; k < taps; ++k) magnitude += std::abs(q[k]);
    // Full-scale frames under every tap must not overflow the 32-bit sum.
    assert(magnitude < 65536);
    (void)magnitude;
  }
  // The first output frame sits on the first input frame, with silence before it.
  left_.assign(half - 1, 0);
  right_.assign(half - 1, 0);
  base_ = half - 1;
}

std::span<const std::int16_t> FixedRatioResampler::phase_taps(int phase) const {
  return std::span(table_).subspan(static_cast<std::size_t>(phase) * taps, taps);
}

void FixedRatioResampler::produce(std::size_t end, std::vector<std::int16_t>& out) {
  if (base_ >= end) return;
  // Output frames j with base_ + (phase_ + j x down) / up < end.
  const auto room = (end - base_) * static_cast<std::size_t>(up_) - static_cast<std::size_t>(phase_);
  const std::size_t n = (room + static_cast<std::size_t>(down_) - 1) / static_cast<std::size_t>(down_);
  const std::size_t at = out.size();
  out.resize(at + n * 2);
  std::int16_t* o = out.data() + at;
  const std::int16_t* left = left_.data();
  const std::int16_t* right = right_.data();
  std::size_t base = base_;
  int phase = phase_;
#ifdef MOLK_HAVE_X86
  if (avx2_available()) {
    produce_avx2(table_.data(), left, right, n, up_, down_, base, phase, o);
    base_ = base;
    phase_ = phase;
    return;
  }
#endif
  for (std::size_t j = 0; j < n; ++j) {
    const std::int16_t* t = table_.data() + static_cast<std::size_t>(phase) * taps;
    const std::size_t first = base + 1 - half;
    const Pair sum = dot_plain(t, left + first, right + first);
    o[j * 2] = to_sample(sum.left);
    o[j * 2 + 1] = to_sample(sum.right);
    phase += down_;
    while (phase >= up_) {
      phase -= up_;
      ++base;
    }
  }
  base_ = base;
  phase_ = phase;
}

void FixedRatioResampler::process(std::span<const std::int16_t> interleaved, bool end_of_input,
                                  std::vector<std::int16_t>& out) {
  const std::size_t frames = interleaved.size() / 2;
  const std::size_t held = left_.size();
  left_.resize(held + frames + (end_of_input ? half : 0), 0);
  right_.resize(left_.size(), 0);
  for (std::size_t n = 0; n < frames; ++n) {
    left_[held + n] = interleaved[n * 2];
    right_[held + n] = interleaved[n * 2 + 1];
  }
  if (end_of_input) {
    // Silence after the end, for the taps that reach past it.
    produce(held + frames, out);
    left_.assign(half - 1, 0);
    right_.assign(half - 1, 0);
    base_ = half - 1;
    phase_ = 0;
    return;
  }
  // Each output frame needs `half` frames after its position.
  if (left_.size() > static_cast<std::size_t>(half)) produce(left_.size() - half, out);
  // Drop what no later output frame reaches back to.
  const std::size_t keep_from = base_ - (half - 1);
  left_.erase(left_.begin(), left_.begin() + static_cast<std::ptrdiff_t>(keep_from));
  right_.erase(right_.begin(), right_.begin() + static_cast<std::ptrdiff_t>(keep_from));
  base_ -= keep_from;
}

}  // namespace host
