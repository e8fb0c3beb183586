// Instrument synthesis. Pitched instruments are built on a cycle of 128 samples with
// c2_speed = 128 x 261.63 Hz, so note C-4 sounds at middle C, and they loop over whole
// cycles only, which makes every loop seamless. Drums are one-shots at 22050 Hz played
// at C-4 for their natural pitch.
#include "tools/song_builder/synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace song {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr int cycle_samples = 128;
constexpr double middle_c_hz = 261.6256;
constexpr double drum_rate_hz = 22050.0;

std::uint32_t pitched_c2_speed() { return static_cast<std::uint32_t>(std::lround(cycle_samples * middle_c_hz)); }

// A small linear congruential generator: the same noise on every machine, every build.
struct Noise {
  std::uint32_t state;
  explicit Noise(std::uint32_t seed) : state(seed) {}
  double next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
  }
};

// Scales to a peak of `peak` (of 127) and rounds to signed bytes.
std::vector<std::int8_t> to_bytes(const std::vector<double>& wave, double peak) {
  double top = 1e-9;
  for (double v : wave) top = std::max(top, std::abs(v));
  std::vector<std::int8_t> out(wave.size());
  for (std::size_t i = 0; i < wave.size(); ++i) {
    const double v = std::clamp(std::round(wave[i] / top * peak), -127.0, 127.0);
    out[i] = static_cast<std::int8_t>(v);
  }
  return out;
}

// A band-limited wave: harmonic n of the cycle with amplitude amp(n, t).
template <typename Amplitude>
double harmonics(double phase, int count, Amplitude amp) {
  double sum = 0.0;
  for (int n = 1; n <= count; ++n) sum += amp(n) * std::sin(phase * n);
  return sum;
}

// A pitched sound with a bright attack that settles over `attack_cycles` into the steady
// cycle that loops. `shape(n, brightness)` gives harmonic n's amplitude.
template <typename Shape>
SynthSample pitched(int attack_cycles, double peak, Shape shape) {
  const int total = (attack_cycles + 1) * cycle_samples;
  std::vector<double> wave(static_cast<std::size_t>(total));
  for (int i = 0; i < total; ++i) {
    const double phase = two_pi * (i % cycle_samples) / cycle_samples;
    const int cycle = std::min(i / cycle_samples, attack_cycles);
    // brightness runs from 1 down to 0 across the attack and stays at 0 in the loop
    const double t = static_cast<double>(std::min(i, attack_cycles * cycle_samples)) / (attack_cycles * cycle_samples);
    const double brightness = (1.0 - t) * (1.0 - t);
    const double level = cycle < attack_cycles ? 1.0 - 0.25 * t : 0.75;
    wave[static_cast<std::size_t>(i)] = level * harmonics(phase, 30, [&](int n) { return shape(n, brightness); });
  }
  SynthSample s;
  s.data = to_bytes(wave, peak);
  s.c2_speed = pitched_c2_speed();
  s.loops = true;
  s.loop_begin = static_cast<std::uint32_t>(attack_cycles * cycle_samples);
  s.loop_end = static_cast<std::uint32_t>(total);
  return s;
}

SynthSample drum(double seconds, double peak, double (*voice)(double t, Noise& noise, double& state)) {
  const auto count = static_cast<std::size_t>(seconds * drum_rate_hz);
  std::vector<double> wave(count);
  Noise noise(0x4D4F4C4Bu);
  double state = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / drum_rate_hz;
    // a short fade at the very end so no one-shot stops on a click
    const double tail = std::min(1.0, (seconds - t) / 0.01);
    wave[i] = voice(t, noise, state) * tail;
  }
  SynthSample s;
  s.data = to_bytes(wave, peak);
  s.c2_speed = static_cast<std::uint32_t>(drum_rate_hz);
  return s;
}

double kick(double t, Noise& noise, double& phase) {
  const double f = 44.0 + 120.0 * std::exp(-t / 0.028);
  phase += two_pi * f / drum_rate_hz;
  const double body = std::sin(phase) * std::exp(-t / 0.20);
  const double click = noise.next() * std::exp(-t / 0.0025) * 0.5;
  return std::tanh(1.6 * body) + click;
}

double snare(double t, Noise& noise, double& last) {
  const double n = noise.next();
  const double bright = n - 0.6 * last;  // a gentle high-pass: a rattle, not a hiss
  last = n;
  const double tone = std::sin(two_pi * (185.0 * t - 40.0 * t * t)) * std::exp(-t / 0.045);
  return 0.75 * bright * std::exp(-t / 0.085) + 0.8 * tone;
}

double hat(double t, Noise& noise, double& last) {
  const double n = noise.next();
  const double bright = n - last;  // first difference: only the top of the spectrum
  last = n;
  const double ring = std::sin(two_pi * 7040.0 * t) * 0.15 + std::sin(two_pi * 9310.0 * t) * 0.1;
  return (bright + ring) * std::exp(-t / 0.11);
}

double tom(double t, Noise& noise, double& phase) {
  const double f = 92.0 + 70.0 * std::exp(-t / 0.05);
  phase += two_pi * f / drum_rate_hz;
  return std::sin(phase) * std::exp(-t / 0.22) + noise.next() * 0.15 * std::exp(-t / 0.01);
}

double crash(double t, Noise& noise, double& last) {
  const double n = noise.next();
  const double bright = n - 0.85 * last;
  last = n;
  const double attack = std::min(1.0, t / 0.004);
  return bright * attack * (0.6 * std::exp(-t / 0.35) + 0.4 * std::exp(-t / 1.1));
}

SynthSample pad() {
  // Three saws detuned by one cycle in a hundred, over a loop of exactly 100 base
  // cycles: each voice completes a whole number of cycles, so the loop joins without a
  // step, and the beating between them is the slow chorus of an analogue string pad.
  constexpr int loop_cycles = 100;
  const int total = loop_cycles * cycle_samples;
  std::vector<double> wave(static_cast<std::size_t>(total));
  const int voices[] = {loop_cycles - 1, loop_cycles, loop_cycles + 1};
  for (int i = 0; i < total; ++i) {
    double sum = 0.0;
    for (int v : voices) {
      const double phase = two_pi * static_cast<double>(v) * i / total;
      sum += harmonics(phase, 14, [](int n) { return 1.0 / std::pow(n, 1.35); });
    }
    // and a soft octave above, on the middle voice
    sum += 0.35 * std::sin(2.0 * two_pi * loop_cycles * i / total);
    wave[static_cast<std::size_t>(i)] = sum;
  }
  SynthSample s;
  s.data = to_bytes(wave, 110.0);
  s.c2_speed = pitched_c2_speed();
  s.loops = true;
  s.loop_begin = 0;
  s.loop_end = static_cast<std::uint32_t>(total);
  return s;
}

}  // namespace

const std::vector<std::string>& recipe_names() {
  static const std::vector<std::string> names = {"kick", "snare", "hat", "tom", "crash", "bass", "lead", "chip", "pad"};
  return names;
}

SynthSample synthesise(const std::string& recipe) {
  if (recipe == "kick") return drum(0.42, 124.0, kick);
  if (recipe == "snare") return drum(0.30, 120.0, snare);
  if (recipe == "hat") return drum(0.36, 110.0, hat);
  if (recipe == "tom") return drum(0.45, 120.0, tom);
  if (recipe == "crash") return drum(1.50, 110.0, crash);
  if (recipe == "bass") {
    // a saw with its top filtered away as the note settles: a plucked synth bass
    return pitched(24, 118.0, [](int n, double bright) {
      const double cutoff = 3.0 + 20.0 * bright;
      return (1.0 / n) / (1.0 + std::pow(n / cutoff, 4.0)) * (n % 2 == 0 ? 0.8 : 1.0);
    });
  }
  if (recipe == "lead") {
    // a hollow square with a touch of even harmonics and a brighter attack
    return pitched(32, 112.0, [](int n, double bright) {
      const double cutoff = 9.0 + 14.0 * bright;
      const double odd = (n % 2 == 1) ? 1.0 : 0.22;
      return odd / n / (1.0 + std::pow(n / cutoff, 3.0));
    });
  }
  if (recipe == "chip") {
    // a 25% pulse, the classic arpeggio sound
    return pitched(4, 100.0, [](int n, double bright) {
      const double pulse = std::sin(std::numbers::pi * n * 0.25) / n;
      return pulse / (1.0 + std::pow(n / (16.0 + 8.0 * bright), 4.0));
    });
  }
  if (recipe == "pad") return pad();
  throw std::invalid_argument("unknown instrument recipe '" + recipe + "'");
}

}  // namespace song
