#include "host/live_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/windowed_sinc.h"

namespace host {

namespace {

constexpr int half = LiveResampler::taps / 2;
// The cutoff, as a share of the narrower of the two Nyquist frequencies: the filter's
// transition band (about a fifth of it, for 48 taps) is centred there, so the band is
// kept to about 80 % and what would alias is stopped.
constexpr double cutoff_share = 0.9;
// Four taps at a time (SSE on x86-64, NEON on ARM, plain code elsewhere).
typedef float Float4 __attribute__((vector_size(16)));
constexpr int lanes = 4;
static_assert(LiveResampler::taps % lanes == 0);

inline Float4 load4(const float* p) {
  Float4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline float sum4(Float4 v) { return (v[0] + v[1]) + (v[2] + v[3]); }

std::int16_t to_sample(float v) {
  return static_cast<std::int16_t>(std::lrint(std::clamp(v, -32768.0f, 32767.0f)));
}

}  // namespace

LiveResampler::LiveResampler(double ratio) {
  make_table(cutoff_share * std::min(1.0, ratio));
  // The first output frame sits on the first input frame, with silence before it.
  left_.assign(half - 1, 0.0f);
  right_.assign(half - 1, 0.0f);
  position_ = half - 1;
}

void LiveResampler::make_table(double cutoff) {
  // Tap k weighs input frame (floor(t) - half + 1 + k) at distance u = f + half - 1 - k
  // from the output's position t = floor(t) + f.
  std::vector<double> rows(static_cast<std::size_t>(phases + 1) * taps);
  for (int p = 0; p <= phases; ++p) {
    const double f = static_cast<double>(p) / phases;
    double sum = 0;
    for (int k = 0; k < taps; ++k) {
      const double u = f + half - 1 - k;
      const double v = windowed_sinc_tap(u, cutoff, half);
      rows[static_cast<std::size_t>(p) * taps + static_cast<std::size_t>(k)] = v;
      sum += v;
    }
    // Every phase passes a constant exactly: no ripple at the rate of the phases.
    for (int k = 0; k < taps; ++k) rows[static_cast<std::size_t>(p) * taps + static_cast<std::size_t>(k)] /= sum;
  }
  table_.resize(static_cast<std::size_t>(phases) * taps * 2);
  for (int p = 0; p < phases; ++p)
    for (int k = 0; k < taps; ++k) {
      const double here = rows[static_cast<std::size_t>(p) * taps + static_cast<std::size_t>(k)];
      const double next = rows[static_cast<std::size_t>(p + 1) * taps + static_cast<std::size_t>(k)];
      float* row = table_.data() + static_cast<std::size_t>(p) * taps * 2;
      row[k] = static_cast<float>(here);
      row[taps + k] = static_cast<float>(next - here);
    }
}

void LiveResampler::produce(double end, double step_from, double step_to, double block_start, double block_frames,
                            std::vector<std::int16_t>& out) {
  const float* left = left_.data();
  const float* right = right_.data();
  while (position_ < end) {
    const auto i = static_cast<std::size_t>(position_);
    const double phase = (position_ - static_cast<double>(i)) * phases;
    const auto p = std::min(static_cast<int>(phase), phases - 1);
    const auto blend = static_cast<float>(phase - p);
    const float* t = table_.data() + static_cast<std::size_t>(p) * taps * 2;
    const float* d = t + taps;
    const float* l = left + i + 1 - half;
    const float* r = right + i + 1 - half;
    Float4 tl{}, dl{}, tr{}, dr{};
    for (int k = 0; k < taps; k += lanes) {
      const Float4 tk = load4(t + k), dk = load4(d + k), lk = load4(l + k), rk = load4(r + k);
      tl += tk * lk;
      dl += dk * lk;
      tr += tk * rk;
      dr += dk * rk;
    }
    out.push_back(to_sample(sum4(tl) + blend * sum4(dl)));
    out.push_back(to_sample(sum4(tr) + blend * sum4(dr)));
    const double progress = block_frames > 0 ? std::clamp((position_ - block_start) / block_frames, 0.0, 1.0) : 1.0;
    position_ += step_from + (step_to - step_from) * progress;
  }
}

void LiveResampler::process(std::span<const std::int16_t> interleaved, double ratio, bool end_of_input,
                            std::vector<std::int16_t>& out) {
  const double step = 1 / ratio;
  const double step_from = step_ > 0 ? step_ : step;
  step_ = step;
  const std::size_t frames = interleaved.size() / 2;
  const auto block_start = static_cast<double>(left_.size());
  for (std::size_t n = 0; n < frames; ++n) {
    left_.push_back(interleaved[n * 2]);
    right_.push_back(interleaved[n * 2 + 1]);
  }
  const auto input_end = static_cast<double>(left_.size());
  if (end_of_input) {
    // Silence after the end, for the taps that reach past it.
    left_.resize(left_.size() + half, 0.0f);
    right_.resize(right_.size() + half, 0.0f);
    produce(input_end, step_from, step, block_start, static_cast<double>(frames), out);
    return;
  }
  // Each output frame needs `half` frames after its position.
  produce(static_cast<double>(left_.size()) - half, step_from, step, block_start, static_cast<double>(frames), out);
  // Drop what no later output frame reaches back to.
  const auto keep_from = static_cast<std::size_t>(std::max(0.0, std::floor(position_) - (half - 1)));
  left_.erase(left_.begin(), left_.begin() + static_cast<std::ptrdiff_t>(keep_from));
  right_.erase(right_.begin(), right_.begin() + static_cast<std::ptrdiff_t>(keep_from));
  position_ -= static_cast<double>(keep_from);
}

}  // namespace host
