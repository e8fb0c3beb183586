// The card's analogue line output: after the DAC the signal passes coupling capacitors
// into the amplifier and the line jack, so nothing steady reaches the listener. The
// chip itself happily holds a level for ever (a stopped voice still sounds the byte it
// stands on at its volume); on the card that level is only a thump that dies away.
//
// The order is the card's: the mix saturates at the DAC's 16-bit range, and what the DAC
// gives passes the coupling. Modelled as a first-order RC high-pass, discretised so that
// its response to a step is the capacitor's exp(-t / RC) exactly at every output frame:
//   y[n] = a y[n-1] + x[n] - x[n-1],  a = exp(-2 pi f_c / rate),
// with x the mix clamped to full scale (its fraction kept: the 16-bit stage after the
// stage rounds). The corner and its reasons are in docs/gf1-output-stage.md.
#pragma once

#include <cstdint>

namespace pc::gf1 {

// 7 Hz: the highest corner at which the lowest fundamental a module plays, 20 Hz, loses
// no more than half a decibel, so that a held level is as short a thump as the bass
// allows: it has fallen to 1 % within 0.11 s.
inline constexpr double line_output_corner_hz = 7.0;

// The DAC's range, in the mix's 16-bit scale.
inline constexpr float dac_lowest = -32768.0f;
inline constexpr float dac_highest = 32767.0f;

class OutputStage {
 public:
  // The rate at which frames arrive; the charge the capacitors hold carries over.
  void set_rate(double rate_hz);
  double rate_hz() const { return rate_hz_; }
  // The board's mix latch switches the DAC onto the coupling or off it; switched off,
  // the stage gets nothing, and what charge it held drains away.
  void set_input_connected(bool connected) { input_connected_ = connected; }
  bool input_connected() const { return input_connected_; }
  // The frames of each side, as the chip mixed them: saturated at the DAC's range and
  // filtered, in place (taken as silence while the input is switched off).
  void process(float* left, float* right, int frames);
  // The same, and then the 16-bit stage: each frame rounded to the nearest 16-bit value
  // (ties to even), clipped, and interleaved into `out` (2 x frames), as
  // interleave_16bit gives it. `left` and `right` are used as scratch.
  void process_to_16bit(float* left, float* right, int frames, std::int16_t* out);
  // No charge left and nothing coming in: silence passes as exact zeros.
  bool at_rest() const { return left_.at_rest() && right_.at_rest(); }

 private:
  // Silence in, while the input is switched off; true when nothing is left to filter.
  bool silence_input(float* left, float* right, int frames);
  // The recurrence over frames [from, frames), in place, from the state held.
  void filter_plain(float* left, float* right, int from, int frames);

  struct Side {
    double last_input = 0;
    double output = 0;
    bool at_rest() const { return last_input == 0 && output == 0; }
  };
  double rate_hz_ = 0;
  double pole_ = 0;
  bool input_connected_ = true;
  Side left_;
  Side right_;
};

}  // namespace pc::gf1
