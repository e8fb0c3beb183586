// The WAV file's conversion of the card's output to 44100 Hz, one second of a 32-voice
// card (19293.75 frames a second, the slowest rate and the largest step up): the
// fixed-ratio polyphase filter the file uses, the general interpolator the audio device
// uses, and libsamplerate's medium converter, which the file used before.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "host/fixed_ratio_resampler.h"
#include "host/live_resampler.h"

#if MOLK_HAVE_SAMPLERATE
#include <samplerate.h>
#endif

namespace {

constexpr int voices = 32;
constexpr double card_hz = 617400.0 / voices;
constexpr std::size_t chunk_frames = 2048;  // as the card hands its frames out

const std::vector<std::int16_t>& one_second() {
  static const std::vector<std::int16_t> frames = [] {
    std::vector<std::int16_t> out;
    const auto n = static_cast<std::size_t>(card_hz);
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / card_hz;
      out.push_back(static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * t)));
      out.push_back(static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 3000 * t)));
    }
    return out;
  }();
  return frames;
}

void BM_FixedRatioPolyphase(benchmark::State& state) {
  const auto& in = one_second();
  std::vector<std::int16_t> out;
  for (auto _ : state) {
    host::FixedRatioResampler r(voices, 14);
    out.clear();
    for (std::size_t at = 0; at < in.size(); at += 2 * chunk_frames)
      r.process(std::span(in).subspan(at, std::min(2 * chunk_frames, in.size() - at)), false, out);
    r.process({}, true, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["output_frames"] = static_cast<double>(out.size() / 2);
}
BENCHMARK(BM_FixedRatioPolyphase)->Unit(benchmark::kMillisecond);

void BM_GeneralInterpolator(benchmark::State& state) {
  const auto& in = one_second();
  std::vector<std::int16_t> out;
  const double ratio = 44100 / card_hz;
  for (auto _ : state) {
    host::LiveResampler r(ratio);
    out.clear();
    for (std::size_t at = 0; at < in.size(); at += 2 * chunk_frames)
      r.process(std::span(in).subspan(at, std::min(2 * chunk_frames, in.size() - at)), ratio, false, out);
    r.process({}, ratio, true, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["output_frames"] = static_cast<double>(out.size() / 2);
}
BENCHMARK(BM_GeneralInterpolator)->Unit(benchmark::kMillisecond);

#if MOLK_HAVE_SAMPLERATE
void BM_LibsamplerateMedium(benchmark::State& state) {
  const auto& in = one_second();
  std::vector<float> in_float(in.size()), out_float(in.size() * 3 + 1024);
  std::vector<std::int16_t> out(out_float.size());
  src_short_to_float_array(in.data(), in_float.data(), static_cast<int>(in.size()));
  long produced = 0;
  for (auto _ : state) {
    int err = 0;
    SRC_STATE* s = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &err);
    produced = 0;
    for (std::size_t at = 0; at < in.size(); at += 2 * chunk_frames) {
      // As the file's converter was fed: float in, then back to 16 bits.
      SRC_DATA d{};
      d.data_in = in_float.data() + at;
      d.input_frames = static_cast<long>(std::min(2 * chunk_frames, in.size() - at) / 2);
      d.data_out = out_float.data() + produced * 2;
      d.output_frames = static_cast<long>(out_float.size() / 2) - produced;
      d.src_ratio = 44100 / card_hz;
      d.end_of_input = at + 2 * chunk_frames >= in.size();
      src_process(s, &d);
      src_float_to_short_array(d.data_out, out.data() + produced * 2, static_cast<int>(d.output_frames_gen * 2));
      produced += d.output_frames_gen;
    }
    src_delete(s);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["output_frames"] = static_cast<double>(produced);
}
BENCHMARK(BM_LibsamplerateMedium)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
