// The player end to end: a module written by the S3M writer, loaded by the loader,
// played on the emulated card. The bus trace shows each note start's register writes
// in their fixed order and on its row's tick; the card's output holds the note at its
// pitch. Once in-process (loader, player, card and chip as the intro uses them), once
// through the built intro with --trace and --wav.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "intro/gus/card.h"
#include "intro/player/playback.h"
#include "intro/program.h"
#include "intro/runstate/shared_access.h"
#include "intro/s3m/song.h"
#include "pc/dos.h"
#include "tests/support/executable.h"
#include "tests/support/machine_harness.h"
#include "tests/support/wav_file.h"
#include "tools/s3m_writer/s3m_writer.h"

namespace {

using testing_support::TempDir;
using testing_support::trace_lines;

constexpr std::uint16_t card_port = 0x240;
constexpr double pit_hz = 1193182.0;
constexpr int samples_per_cycle = 32;
constexpr double interrupt_period_us = 11927 / pit_hz * 1e6;  // tempo 125

// One instrument whose sample holds a sine cycle every 32 bytes, looped over its whole
// length, and C of octave 4 on channel 0 at rows 0 and 1 (speed 6, tempo 125).
std::vector<std::uint8_t> sustained_c_module() {
  s3m_writer::Module m;
  m.orders = {0, s3m_writer::order_end};
  s3m_writer::Instrument sine;
  for (int i = 0; i < 100 * samples_per_cycle; ++i)
    sine.data.push_back(static_cast<std::uint8_t>(128 + std::lround(100 * std::sin(2 * M_PI * i / samples_per_cycle))));
  sine.flags = s3m_writer::sample_loops;
  sine.loop_begin = 0;
  sine.loop_end = static_cast<std::uint32_t>(sine.data.size());
  sine.c2_speed = 8363;
  m.instruments = {sine};
  s3m_writer::Pattern pattern;
  pattern.rows = {{s3m_writer::cell(0).with_note(s3m_writer::note(4, 0), 1)},
                  {s3m_writer::cell(0).with_note(s3m_writer::note(4, 0), 1)}};
  m.patterns = {pattern};
  return s3m_writer::write_module(m);
}

// The card writes of each timer interrupt to one voice, decoded from the trace as
// "RR=VALUE" for a register write and "=VALUE" for a write to the same register again.
struct VoiceWrites {
  std::int64_t irq_us = 0;
  std::string writes;
};
std::vector<VoiceWrites> voice_writes_per_interrupt(const std::string& trace, int voice) {
  std::vector<VoiceWrites> out;
  int current = -1;
  bool selected_pending = false;
  std::string reg;
  for (const std::string& line : trace_lines(trace, {"irq", "out8", "out16"})) {
    std::istringstream in(line);
    std::int64_t t = 0;
    std::string event, port_text, value;
    in >> t >> event >> port_text >> value;
    if (event == "irq") {
      out.push_back({t, {}});
      continue;
    }
    if (out.empty()) continue;
    const auto port = static_cast<std::uint16_t>(std::stoul(port_text, nullptr, 16));
    if (port == card_port + intro::port_voice_select) {
      current = std::stoi(value, nullptr, 16);
    } else if (port == card_port + intro::port_register_select) {
      reg = value;
      selected_pending = true;
    } else if ((port == card_port + intro::port_data8 || port == card_port + intro::port_data16) && current == voice) {
      std::string& w = out.back().writes;
      w += (w.empty() ? "" : " ") + (selected_pending ? reg : std::string{}) + "=" + value;
      selected_pending = false;
    } else if (port == card_port + intro::port_data8 || port == card_port + intro::port_data16) {
      selected_pending = false;
    }
  }
  return out;
}

// Sample 0 at card address 0, looped over 3200 bytes; C of octave 4 at 8363 Hz is
// frequency 194 with 14 voices; full volume ramps to 0xFC.
const std::string note_start =
    "00=02 =02 01=00c2 03=0000 02=0000 0b=0000 0a=0000 05=0000 04=0019 "
    "0d=03 09=0000 =0000 06=2f 07=03 08=fc 00=08 =08 0d=00";
const std::string ramp_down = "0d=03 06=3f 07=03 08=ff 0d=40";

// The note starts of voice 0 in a trace: the interrupts whose writes contain one.
std::vector<VoiceWrites> note_starts(const std::string& trace) {
  std::vector<VoiceWrites> out;
  for (const auto& w : voice_writes_per_interrupt(trace, 0))
    if (w.writes.find("0d=00") != std::string::npos) out.push_back(w);
  return out;
}

void expect_note_starts_in_order_and_on_their_rows(const std::string& trace) {
  const auto starts = note_starts(trace);
  ASSERT_EQ(starts.size(), 2u) << "note starts in a trace of " << trace.size() << " bytes";
  EXPECT_EQ(starts[0].writes, note_start);
  EXPECT_EQ(starts[1].writes, ramp_down + " " + note_start);
  // A row is 6 player ticks, 12 interrupts of 11927 / 1193182 s: about 120 ms.
  const double row_us = static_cast<double>(starts[1].irq_us - starts[0].irq_us);
  EXPECT_NEAR(row_us, 12 * interrupt_period_us, 2.0);
}

// The pitch of a mono signal from its rising zero crossings, interpolated between
// samples, over the whole span given.
double pitch_hz(const std::vector<double>& signal, double rate_hz) {
  double first = -1, last = -1;
  int cycles = -1;
  for (std::size_t i = 1; i < signal.size(); ++i) {
    if (signal[i - 1] < 0 && signal[i] >= 0) {
      const double at = static_cast<double>(i - 1) + signal[i - 1] / (signal[i - 1] - signal[i]);
      if (first < 0) first = at;
      last = at;
      ++cycles;
    }
  }
  if (cycles <= 0) return 0;
  return cycles / ((last - first) / rate_hz);
}

// 8363 / 32 Hz, within the card's frequency step (1/1024 of a sample at 44100 Hz over
// a 32-sample cycle, 1.35 Hz).
constexpr double expected_pitch_hz = 8363.0 / samples_per_cycle;
constexpr double frequency_step_hz = 44100.0 / 1024 / samples_per_cycle;

class CapturedAudio final : public pc::AudioSink {
 public:
  void audio(pc::TimePs at_ps, std::span<const std::int16_t> interleaved, double rate) override {
    if (mono.empty()) first_ps = at_ps;
    rate_hz = rate;
    for (std::size_t i = 0; i + 1 < interleaved.size(); i += 2) mono.push_back(interleaved[i] + interleaved[i + 1]);
  }
  std::vector<double> window(double from_s, double to_s) const {
    const double start_s = static_cast<double>(first_ps) / 1e12;
    const auto a = static_cast<std::size_t>(std::max(0.0, (from_s - start_s) * rate_hz));
    const auto b = std::min(mono.size(), static_cast<std::size_t>((to_s - start_s) * rate_hz));
    return a < b ? std::vector<double>(mono.begin() + static_cast<std::ptrdiff_t>(a),
                                       mono.begin() + static_cast<std::ptrdiff_t>(b))
                 : std::vector<double>{};
  }
  std::vector<double> mono;
  pc::TimePs first_ps = 0;
  double rate_hz = 0;
};

double peak(const std::vector<double>& s) {
  double m = 0;
  for (double v : s) m = std::max(m, std::abs(v));
  return m;
}

// Given the module in the emulated current directory and a card, when the intro's
// driver, loader and player run it for 1.5 s, then the trace holds both note starts in
// order, a row apart, and the card sounds the note at 8363 / 32 Hz.
TEST(PlayerEndToEnd, InProcessNoteStartsAndPitch) {
  TempDir dir;
  const auto module = sustained_c_module();
  dir.write_file("MOLK20.S3M", std::string(module.begin(), module.end()));
  pc::MachineConfig config;
  config.current_dir = dir.path();
  config.gus_port = card_port;
  config.environment = {"ULTRASND=240,1,1,5,5"};
  testing_support::HarnessMachine h(config);
  CapturedAudio audio;
  h.machine().add_audio_sink(&audio);
  const auto run = h.run([](pc::Cpu& cpu) {
    intro::Program p(cpu);
    cpu.dos().resize_block(cpu.dos().get_psp(), 0x4000);
    ASSERT_TRUE(intro::read_card_config(p));
    intro::card_reset(p);
    ASSERT_TRUE(intro::load_module(p));
    intro::start_playback(p);
    while (intro::read_tick_counter(p) < 150) {
    }
    intro::stop_player_for_good(p);
    intro::card_silence(p);
    intro::stop_playback(p);
  });
  ASSERT_EQ(run.result.reason, pc::StopReason::returned);
  ASSERT_NO_FATAL_FAILURE(expect_note_starts_in_order_and_on_their_rows(run.trace));

  const auto starts = note_starts(run.trace);
  const double first_s = static_cast<double>(starts[0].irq_us) / 1e6;
  EXPECT_DOUBLE_EQ(audio.rate_hz, 44100.0);
  EXPECT_EQ(peak(audio.window(first_s - 0.05, first_s - 0.001)), 0.0) << "silence before the first note";
  EXPECT_GT(peak(audio.window(first_s + 0.02, first_s + 0.1)), 1000.0);
  EXPECT_NEAR(pitch_hz(audio.window(first_s + 0.2, first_s + 1.2), audio.rate_hz), expected_pitch_hz,
              frequency_step_hz);
}

// The left and right channels summed, frame by frame.
std::vector<double> read_wav_mono(const std::filesystem::path& path, double& rate_hz) {
  const testing_support::WavFile w = testing_support::read_wav(path);
  rate_hz = w.rate_hz;
  std::vector<double> mono;
  for (std::size_t i = 0; i + 1 < w.samples.size(); i += static_cast<std::size_t>(w.channels))
    mono.push_back(w.samples[i] + w.samples[i + 1]);
  return mono;
}

// Given the module beside the built intro, when it runs headless with --trace and
// --wav, then the trace shows both note starts in order and a row apart, and the WAV
// holds the note at its pitch. A run without notes is a failure whatever its exit code:
// a loader that refuses the module ends the intro with 0 and nothing played.
TEST(PlayerEndToEnd, BuiltIntroTraceAndWav) {
  TempDir dir;
  const auto module = sustained_c_module();
  dir.write_file("MOLK20.S3M", std::string(module.begin(), module.end()));
  const auto run = testing_support::run_executable(
      "intro",
      {"--headless", "--dir", dir.path().string(), "--gus-port", "240", "--max-seconds", "4", "--trace",
       (dir / "trace.txt").string(), "--wav", (dir / "out.wav").string()},
      {{"ULTRASND", "240,1,1,5,5"}});
  ASSERT_TRUE(run.exit_code == 0 || run.exit_code == 124) << run.exit_code << " " << run.standard_error;
  const std::string trace = testing_support::read_file(dir / "trace.txt");
  const auto starts = note_starts(trace);
  ASSERT_FALSE(starts.empty()) << "the intro played no note of the module (exit " << run.exit_code
                               << "): it was refused, or the player never reached its first row. stderr: "
                               << run.standard_error;
  ASSERT_NO_FATAL_FAILURE(expect_note_starts_in_order_and_on_their_rows(trace));

  double rate_hz = 0;
  const auto wav = read_wav_mono(dir / "out.wav", rate_hz);
  ASSERT_EQ(rate_hz, 44100.0);
  const double first_s = static_cast<double>(starts[0].irq_us) / 1e6;
  const auto from = static_cast<std::size_t>((first_s + 0.2) * rate_hz);
  const auto to = static_cast<std::size_t>((first_s + 1.2) * rate_hz);
  ASSERT_GT(wav.size(), to);
  const std::vector<double> window(wav.begin() + static_cast<std::ptrdiff_t>(from),
                                   wav.begin() + static_cast<std::ptrdiff_t>(to));
  EXPECT_NEAR(pitch_hz(window, rate_hz), expected_pitch_hz, frequency_step_hz);
}

}  // namespace
