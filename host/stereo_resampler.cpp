/*
 * Converts interleaved 16-bit stereo to another rate through libsamplerate, which works in floats.
 * The converter keeps its state between process calls, so a stream can arrive in pieces. Each call
 * widens its input once, then converts, narrows and emits in a loop.
 */
#include "host/stereo_resampler.h"

#include <samplerate.h>

#include <cmath>

namespace host {

namespace {
constexpr int channels = 2;
}  // namespace

StereoResampler::StereoResampler(int quality) {
  int err = 0;
  state_ = src_new(quality, channels, &err);
  // Creation fails without throwing: state_ stays null, and process then returns false.
  if (!state_) error_ = src_strerror(err);
}

StereoResampler::~StereoResampler() {
  if (state_) src_delete(state_);
}

void StereoResampler::reset() {
  if (state_) src_reset(state_);
}

bool StereoResampler::process(std::span<const std::int16_t> interleaved, double ratio, bool end_of_input,
                              const Emit& emit) {
  if (!state_) return false;
  in_.resize(interleaved.size());
  if (!interleaved.empty())
    src_short_to_float_array(interleaved.data(), in_.data(), static_cast<int>(interleaved.size()));
  SRC_DATA data{};
  // libsamplerate refuses a null input even when it is told there is none.
  static const float no_input[channels] = {};
  data.data_in = in_.empty() ? no_input : in_.data();
  data.input_frames = static_cast<long>(in_.size() / channels);
  data.src_ratio = ratio;
  data.end_of_input = end_of_input ? 1 : 0;
  // In frames: 1000 at ratio 0.5 give 500 + 256 = 756, so 1512 floats. Output beyond that comes
  // out on the next pass.
  const auto room = static_cast<long>(std::ceil(static_cast<double>(data.input_frames) * ratio)) + 256;
  out_.resize(static_cast<std::size_t>(room * channels));
  for (;;) {
    data.data_out = out_.data();
    data.output_frames = room;
    if (const int err = src_process(state_, &data); err != 0) {
      error_ = src_strerror(err);
      return false;
    }
    const auto samples = static_cast<std::size_t>(data.output_frames_gen * channels);
    out16_.resize(samples);
    src_float_to_short_array(out_.data(), out16_.data(), static_cast<int>(samples));
    // The span may be empty, and the next pass overwrites its samples.
    emit(out16_);
    data.data_in += data.input_frames_used * channels;
    data.input_frames -= data.input_frames_used;
    // Done when the input is used up and, at the end, nothing more comes out.
    if (data.input_frames == 0 && (!end_of_input || data.output_frames_gen == 0)) return true;
    // A pass that neither takes nor gives frames would repeat forever.
    if (data.input_frames_used == 0 && data.output_frames_gen == 0) return true;
  }
}

}  // namespace host
