// The card's output to a file's rate, offline: the card runs at 617400 / n frames a
// second for n active voices, so against 44100 Hz the ratio is exactly n / 14, a ratio of
// small whole numbers. A polyphase windowed-sinc filter (48 taps, Kaiser window, one
// phase for every output position between two input frames, no blending) does it with
// 16-bit taps and 32-bit sums: the same bytes on every machine, the band kept to about
// 80 % of the narrower Nyquist frequency and aliases some 80 dB down, at a small part of
// a general converter's cost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace host {

class FixedRatioResampler {
 public:
  static constexpr int taps = 48;  // input frames each output frame is made from

  // `up` output frames for every `down` input frames (reduced to lowest terms here).
  // Both must be positive and `up` / gcd at most max_phases.
  static constexpr int max_phases = 1024;
  FixedRatioResampler(int up, int down);

  int up() const { return up_; }
  int down() const { return down_; }

  // Converts `interleaved` stereo frames, appending to `out`. With `end_of_input` the
  // stream ends: what is held comes out (the input padded with silence), and the output
  // then totals ceil(input frames x up / down) however the input was cut into blocks,
  // and the next call starts a new stream.
  void process(std::span<const std::int16_t> interleaved, bool end_of_input, std::vector<std::int16_t>& out);

  // The filter's taps for one phase (sum 1 << tap_shift), for tests.
  static constexpr int tap_shift = 15;
  std::span<const std::int16_t> phase_taps(int phase) const;

 private:
  void produce(std::size_t end, std::vector<std::int16_t>& out);

  int up_ = 1;
  int down_ = 1;
  // `taps` per phase, phase p for an output position p / up_ of the way to the next frame.
  std::vector<std::int16_t> table_;
  // Input history, one array per channel, from the oldest frame still needed.
  std::vector<std::int16_t> left_, right_;
  std::size_t base_ = 0;  // left_ index of the next output frame's position
  int phase_ = 0;         // its fraction, in 1 / up_ of a frame
};

}  // namespace host
