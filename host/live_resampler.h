// The card's output to the audio device's rate, live: a band-limited windowed-sinc
// interpolator (48 taps, Kaiser window, 64 phases blended linearly), its ratio free to
// change from one block to the next. It does what libsamplerate's fastest sinc does for
// the device (about 80 % of the band kept, aliases some 80 dB down) at a tenth of its
// cost: the filter's taps are laid out in a table once per stream, and each output frame
// is four short dot products that the compiler does four or eight at a time. The WAV
// file and the recording, whose ratio is fixed, use FixedRatioResampler instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace host {

class LiveResampler {
 public:
  static constexpr int taps = 48;     // input frames each output frame is made from
  static constexpr int phases = 64;  // filter positions between two input frames

  // Starts a stream at output/input `ratio` (the table's cutoff follows it: below 1 the
  // band is narrowed to what the output can hold).
  explicit LiveResampler(double ratio);

  // Converts `interleaved` stereo frames, the ratio gliding from the last call's to
  // `ratio` across them, so a steered rate never clicks; appends the output to `out`.
  // With `end_of_input` the stream ends: what is held comes out (the input padded with
  // silence), and output then totals the input's length times the ratio.
  void process(std::span<const std::int16_t> interleaved, double ratio, bool end_of_input,
               std::vector<std::int16_t>& out);

 private:
  void make_table(double cutoff);
  void produce(double end, double step_from, double step_to, double block_start, double block_frames,
               std::vector<std::int16_t>& out);

  // Per phase: the taps, then their change to the next phase, `taps` each.
  std::vector<float> table_;
  // Input history, one array per channel, from the oldest frame still needed.
  std::vector<float> left_, right_;
  double position_ = 0;  // of the next output frame, in input frames from left_[0]
  double step_ = 0;      // input frames per output frame at the last call's ratio
};

}  // namespace host
