// The card's analogue line output: after the DAC the signal passes coupling capacitors
// into the amplifier and the line jack, so nothing steady reaches the listener. The
// chip itself happily holds a level for ever (a stopped voice still sounds the byte it
// stands on at its volume); on the card that level is only a thump that dies away.
//
// Modelled as a first-order RC high-pass, discretised so that its response to a step
// is the capacitor's exp(-t / RC) exactly at every output frame:
//   y[n] = a y[n-1] + x[n] - x[n-1],  a = exp(-2 pi f_c / rate).
// The corner and its reasons are in docs/gf1-output-stage.md.
#pragma once

namespace pc::gf1 {

// 5 Hz: far enough below the lowest notes a module plays (a 20 Hz fundamental loses
// 0.26 dB) and well below the 20 Hz the ear starts at, yet a held level has fallen to
// 1 % within 0.15 s, a thump rather than a standing offset.
inline constexpr double line_output_corner_hz = 5.0;

class OutputStage {
 public:
  // The rate at which frames arrive; the charge the capacitors hold carries over.
  void set_rate(double rate_hz);
  double rate_hz() const { return rate_hz_; }
  // The frames of each side, filtered in place.
  void process(float* left, float* right, int frames);
  // No charge left and nothing coming in: silence passes as exact zeros.
  bool at_rest() const { return left_.at_rest() && right_.at_rest(); }

 private:
  struct Side {
    double last_input = 0;
    double output = 0;
    bool at_rest() const { return last_input == 0 && output == 0; }
    void process(float* samples, int frames, double pole);
  };
  double rate_hz_ = 0;
  double pole_ = 0;
  Side left_;
  Side right_;
};

}  // namespace pc::gf1
