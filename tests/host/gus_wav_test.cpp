// --wav: the card's output as a listener hears it, at 44100 Hz, measured from the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "host/wav_writer.h"
#include "intro/gus/card.h"
#include "intro/program.h"
#include "pc/dos.h"
#include "tests/support/executable.h"
#include "tests/support/machine_harness.h"
#include "tests/support/required_tool.h"
#include "tests/support/wav_file.h"
#include "tools/s3m_writer/s3m_writer.h"

namespace {

using testing_support::read_wav;
using testing_support::TempDir;
using testing_support::WavFile;

// The pitch of the left channel between `from_s` and `to_s`: rising zero crossings, placed between
// samples by linear interpolation, counted over the time between the first and last.
double measured_pitch_hz(const WavFile& w, double from_s, double to_s) {
  std::vector<double> crossings;
  const auto first = static_cast<std::size_t>(from_s * w.rate_hz);
  const auto last = std::min(w.frames(), static_cast<std::size_t>(to_s * w.rate_hz));
  for (std::size_t i = first + 1; i < last; ++i) {
    const double a = w.samples[(i - 1) * 2];
    const double b = w.samples[i * 2];
    if (a < 0 && b >= 0) crossings.push_back(static_cast<double>(i - 1) + (-a) / (b - a));
  }
  if (crossings.size() < 2) return 0;
  return static_cast<double>(crossings.size() - 1) * w.rate_hz / (crossings.back() - crossings.front());
}

// The driver, on `cpu`, plays one looped 100-byte sine cycle at `frequency` with `voices` active
// for `seconds` of virtual time.
void play_sine(pc::Cpu& cpu, intro::Program& p, int voices, std::uint16_t frequency, double seconds) {
  p.card.card_base_port = 0x240;
  intro::card_reset(p);
  std::vector<std::uint8_t> cycle(101);
  for (std::size_t i = 0; i < cycle.size(); ++i)
    cycle[i] = static_cast<std::uint8_t>(
        static_cast<std::int8_t>(std::lround(100 * std::sin(2 * std::numbers::pi * static_cast<double>(i) / 100))));
  intro::upload_samples(p, cycle, static_cast<std::uint16_t>(cycle.size()), intro::SampleFormat::signed_8bit);
  intro::card_write8(p, intro::reg_active_voices, static_cast<std::uint8_t>(0xC0 + voices - 1));
  intro::card_out8(p, intro::port_mix_control, intro::mix_line_out_latches_on);
  intro::card_select_voice(p, 0);
  intro::card_write16(p, intro::reg_frequency, frequency);
  intro::card_write16(p, intro::reg_start_low, 0);
  intro::card_write16(p, intro::reg_end_low, 100 << 9);
  intro::card_write16(p, intro::reg_current_low, 0);
  intro::card_write16(p, intro::reg_current_volume, 0xFFF0);
  intro::card_write8(p, intro::reg_pan, 0);
  intro::card_write8(p, intro::reg_voice_control, 0x08);
  const pc::TimePs until = cpu.now_ps() + pc::seconds_to_ps(seconds);
  while (cpu.now_ps() < until) static_cast<void>(p.machine.in8(0x3DA));  // skips from beam event to beam event
}

// A sustained tone sounds at the pitch its frequency control asks for: one sample step
// per frame at 1024, the card's rate 617400 / n, a 100-byte cycle; at 14 voices the
// frames go to the file as they are, otherwise resampled to 44100 Hz.
TEST(GusWav, SustainedToneHasTheRequestedPitch) {
  struct Case {
    int voices;
    std::uint16_t frequency;
    double pitch_hz;
  };
  const Case cases[] = {
      {14, 1024, 441.0}, {14, 2048, 882.0}, {14, 512, 220.5}, {16, 1024, 385.875}, {32, 1536, 289.40625},
  };
  for (const Case& k : cases) {
    TempDir dir;
    std::string error;
    auto wav = host::WavWriter::create((dir / "tone.wav").string(), error);
    ASSERT_TRUE(wav) << error;
    testing_support::HarnessMachine h;
    h.machine().add_audio_sink(wav.get());
    auto run = h.run([&](pc::Cpu& cpu) {
      intro::Program p(cpu);
      play_sine(cpu, p, k.voices, k.frequency, 1.0);
      cpu.dos().terminate(0);
    });
    ASSERT_TRUE(wav->finish(run.result.ended_at_ps, error)) << error;
    const WavFile w = read_wav(dir / "tone.wav");
    ASSERT_EQ(w.rate_hz, 44100);
    ASSERT_EQ(w.channels, 2);
    const double seconds = static_cast<double>(run.result.ended_at_ps) / pc::ps_per_second;
    // Whole frames at each end of each stretch, at two rates.
    EXPECT_NEAR(static_cast<double>(w.frames()), seconds * 44100, 3) << k.voices << " voices";
    EXPECT_NEAR(measured_pitch_hz(w, 0.2, 0.95), k.pitch_hz, 0.02) << k.voices << " voices, fc " << k.frequency;
  }
}

// Every stretch keeps its length in the file, resampled or not: a second at each card
// rate in turn gives a second at 44100 Hz each, the resampler's tail included.
TEST(GusWav, EveryStretchKeepsItsLength) {
  TempDir dir;
  std::string error;
  auto wav = host::WavWriter::create((dir / "stretches.wav").string(), error);
  ASSERT_TRUE(wav);
  const double rates[] = {44100.0, 617400.0 / 16, 617400.0 / 32, 44100.0, 617400.0 / 20};
  for (double rate : rates) {
    const auto frames = static_cast<std::size_t>(std::lround(rate));
    std::vector<std::int16_t> second(2 * frames, 1000);
    for (std::size_t at = 0; at < second.size(); at += 4096)
      wav->audio(0, std::span(second).subspan(at, std::min<std::size_t>(4096, second.size() - at)), rate);
  }
  ASSERT_TRUE(wav->finish(0, error)) << error;  // no silence added
  EXPECT_NEAR(static_cast<double>(wav->frames_written()), 5 * 44100.0, 3);
}

// The file is the same however the card's frames are cut into calls: stretches at the
// file's rate and at a resampled one, each seconds long, handed over whole in one call
// and in pieces from a single frame to more than the writer hands on at a time.
TEST(GusWav, TheFileDoesNotDependOnHowTheFramesAreCut) {
  const double rates[] = {44100.0, 617400.0 / 20, 44100.0, 617400.0 / 32};
  std::vector<std::vector<std::int16_t>> stretches;
  std::uint32_t noise = 1;
  for (double rate : rates) {
    std::vector<std::int16_t> s(2 * static_cast<std::size_t>(3 * rate));
    for (auto& v : s) {
      noise = noise * 1664525u + 1013904223u;
      v = static_cast<std::int16_t>(noise >> 16);
    }
    stretches.push_back(std::move(s));
  }
  const auto written = [&](const std::filesystem::path& path, bool whole) {
    std::string error;
    auto wav = host::WavWriter::create(path.string(), error);
    EXPECT_TRUE(wav) << error;
    if (!wav) return std::string();
    const std::size_t pieces[] = {2, 882, 4096, 70002, 200000, 6};
    for (std::size_t i = 0; i < stretches.size(); ++i) {
      const std::span<const std::int16_t> all(stretches[i]);
      if (whole) {
        wav->audio(0, all, rates[i]);
        continue;
      }
      for (std::size_t at = 0, k = 0; at < all.size(); at += pieces[k++ % std::size(pieces)])
        wav->audio(0, all.subspan(at, std::min(pieces[k % std::size(pieces)], all.size() - at)), rates[i]);
    }
    EXPECT_TRUE(wav->finish(0, error)) << error;
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  TempDir dir;
  const std::string whole = written(dir / "whole.wav", true);
  const std::string cut = written(dir / "cut.wav", false);
  EXPECT_GT(whole.size(), 44u + 4 * 3 * 44100 * 4 - 64);
  EXPECT_TRUE(whole == cut) << whole.size() << " bytes against " << cut.size();
}

// Given no card, or a card never made to sound, the file is the silence of the whole run.
TEST(GusWav, SilentRunGivesSilenceOfTheRunsLength) {
  TempDir dir;
  std::string error;
  auto wav = host::WavWriter::create((dir / "quiet.wav").string(), error);
  ASSERT_TRUE(wav);
  ASSERT_TRUE(wav->finish(pc::seconds_to_ps(0.5), error));
  const WavFile w = read_wav(dir / "quiet.wav");
  EXPECT_EQ(w.frames(), 22050u);
  EXPECT_TRUE(std::all_of(w.samples.begin(), w.samples.end(), [](auto s) { return s == 0; }));
}

// Given an existing, longer file at the path (an earlier run's), when a shorter sound is
// written over it, then the file is exactly the new sound: its header, its frames in
// order, nothing of the old file after them. And a write that the system refuses (a
// full device) makes finish() fail with the reason, not report success.
TEST(GusWav, OverwritesAnEarlierFileWholeAndReportsAFailedWrite) {
  TempDir dir;
  const auto path = dir / "again.wav";
  {
    std::ofstream old(path, std::ios::binary);
    const std::vector<char> junk(3'000'000, 'x');
    old.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  std::string error;
  auto wav = host::WavWriter::create(path.string(), error);
  ASSERT_TRUE(wav) << error;
  std::vector<std::int16_t> ramp;
  for (int i = 0; i < 100000; ++i) {
    ramp.push_back(static_cast<std::int16_t>(i % 30000));
    ramp.push_back(static_cast<std::int16_t>(-(i % 20000)));
  }
  for (std::size_t at = 0; at < ramp.size(); at += 882)
    wav->audio(0, std::span(ramp).subspan(at, std::min<std::size_t>(882, ramp.size() - at)), 44100.0);
  ASSERT_TRUE(wav->finish(0, error)) << error;
  EXPECT_EQ(std::filesystem::file_size(path), 44u + ramp.size() * 2);
  const WavFile w = read_wav(path);
  EXPECT_EQ(w.samples, ramp);

  if (testing_support::missing(std::filesystem::exists("/dev/full"), "no /dev/full here")) return;
  auto full = host::WavWriter::create("/dev/full", error);
  ASSERT_TRUE(full) << error;
  full->audio(0, ramp, 44100.0);
  error.clear();
  EXPECT_FALSE(full->finish(0, error));
  EXPECT_FALSE(error.empty());
}

// The executable writes the file as the machine stops, and refuses a path it cannot
// create before running anything.
TEST(GusWav, ExecutableWritesTheFileOrFailsAsAHostError) {
  TempDir dir;
  const auto ok = testing_support::run_executable(
      "intro", {"--headless", "--dir", dir.path().string(), "--wav", (dir / "out.wav").string()},
      {{"ULTRASND", "240,3,3,5,5"}});
  EXPECT_EQ(ok.exit_code, 2) << ok.standard_error;  // no song in the folder
  const WavFile w = read_wav(dir / "out.wav");
  EXPECT_EQ(w.rate_hz, 44100);
  EXPECT_EQ(w.channels, 2);
  EXPECT_GT(w.frames(), 0u);

  const auto no_card = testing_support::run_executable(
      "intro", {"--headless", "--no-gus", "--dir", dir.path().string(), "--wav", (dir / "none.wav").string()},
      {{"ULTRASND", "240"}});
  EXPECT_EQ(no_card.exit_code, 2) << no_card.standard_error;
  const WavFile silent = read_wav(dir / "none.wav");
  EXPECT_GT(silent.frames(), 0u);
  EXPECT_TRUE(std::all_of(silent.samples.begin(), silent.samples.end(), [](auto s) { return s == 0; }));

  const auto bad = testing_support::run_executable(
      "intro", {"--headless", "--dir", dir.path().string(), "--wav", (dir / "missing" / "out.wav").string()},
      {{"ULTRASND", "240"}});
  EXPECT_EQ(bad.exit_code, 64);
  EXPECT_EQ(bad.standard_output, "");
  EXPECT_NE(bad.standard_error.find("--wav"), std::string::npos) << bad.standard_error;
}

// Every field of the header a run writes, read back byte for byte: a player that trusts
// the byte rate or the sizes shows the run's true length and seeks to the right place.
TEST(GusWav, HeaderOfARunHoldsEveryFieldAPlayerReads) {
  TempDir dir;
  const auto run = testing_support::run_executable(
      "intro", {"--headless", "--dir", dir.path().string(), "--max-seconds", "1", "--wav", (dir / "out.wav").string()},
      {{"ULTRASND", "240,3,3,5,5"}});
  ASSERT_EQ(run.exit_code, 2) << run.standard_error;  // no song in the folder
  const std::string bytes = testing_support::read_file(dir / "out.wav");
  ASSERT_GT(bytes.size(), 44u);
  const auto field = [&](std::size_t at, std::size_t width) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    return v;
  };
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(field(4, 4), bytes.size() - 8) << "what follows the size field";
  EXPECT_EQ(bytes.substr(8, 4), "WAVE");
  EXPECT_EQ(bytes.substr(12, 4), "fmt ");
  EXPECT_EQ(field(16, 4), 16u) << "format chunk size";
  EXPECT_EQ(field(20, 2), 1u) << "PCM";
  EXPECT_EQ(field(22, 2), 2u) << "channels";
  EXPECT_EQ(field(24, 4), 44100u) << "frame rate";
  EXPECT_EQ(field(28, 4), 176400u) << "byte rate";
  EXPECT_EQ(field(32, 2), 4u) << "bytes per frame";
  EXPECT_EQ(field(34, 2), 16u) << "bits per sample";
  EXPECT_EQ(bytes.substr(36, 4), "data");
  EXPECT_EQ(field(40, 4), bytes.size() - 44) << "sound bytes";
  EXPECT_EQ((bytes.size() - 44) % 4, 0u) << "whole frames";
}

// A module that leaves levels standing: four channels get a volume but never a note, so
// their voices sound the byte under them at that volume for the whole song, and two
// notes are keyed off, their stopped voices holding the byte they stopped on.
s3m_writer::Module module_with_held_levels() {
  using namespace s3m_writer;
  Module m;
  m.channel_settings.fill(channel_disabled);
  const std::array<std::uint8_t, 8> settings = {0, 8, 9, 1, 2, 10, 3, 11};
  std::copy(settings.begin(), settings.end(), m.channel_settings.begin());
  Instrument square;  // first in card memory: unstarted voices stand on its first byte, -112
  for (int i = 0; i < 64; ++i) square.data.push_back(i < 32 ? 0x10 : 0xF0);
  square.flags = sample_loops;
  square.loop_end = 64;
  Instrument sine;
  for (int i = 0; i < 100; ++i)
    sine.data.push_back(
        static_cast<std::uint8_t>(128 + std::lround(100 * std::sin(2 * std::numbers::pi * i / 100.0))));
  sine.flags = sample_loops;
  sine.loop_end = 100;
  m.instruments = {square, sine};
  Pattern first;
  first.rows.resize(64);
  first.rows[0] = {cell(0).with_note(note(3, 0), 2), cell(1).with_note(note(4, 0), 1).with_volume(40),
                   cell(4).with_volume(64),           cell(5).with_volume(64),
                   cell(6).with_volume(64),           cell(7).with_volume(64)};
  first.rows[16] = {cell(2).with_note(note(4, 7), 2)};
  first.rows[37] = {cell(1).with_note_only(note_cut)};
  Pattern second;
  second.rows.resize(64);
  second.rows[0] = {cell(0).with_note(note(3, 5), 2), cell(3).with_note(note(5, 0), 2)};
  second.rows[40] = {cell(3).with_note_only(note_cut)};
  m.patterns = {first, second};
  m.orders = {0, 1};
  return m;
}

// What is heard carries no standing level: the card's line output is AC-coupled. Held
// levels are heard only as a thump where they appear or go, never as an offset that
// stays (the chip alone sits near -0.8 of full scale here and clips thousands of samples).
TEST(GusWav, HeldLevelsAreAThumpNotAnOffset) {
  TempDir dir;
  const auto file = s3m_writer::write_module(module_with_held_levels());
  dir.write_file("MOLK20.S3M", std::string(file.begin(), file.end()));
  const auto run = testing_support::run_executable(
      "intro", {"--headless", "--dir", dir.path().string(), "--wav", (dir / "held.wav").string()},
      {{"ULTRASND", "240,3,3,5,5"}});
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const WavFile w = read_wav(dir / "held.wav");
  ASSERT_GT(w.frames(), 40u * 44100);
  const std::size_t window = 22050;
  for (std::size_t side = 0; side < 2; ++side) {
    std::vector<double> means_dbfs;
    std::size_t clipped = 0;
    for (std::size_t start = 0; start + window <= w.frames(); start += window) {
      double sum = 0;
      for (std::size_t f = start; f < start + window; ++f) {
        const std::int16_t s = w.samples[2 * f + side];
        sum += s;
        if (s == 32767 || s == -32768) ++clipped;
      }
      means_dbfs.push_back(20 * std::log10(std::abs(sum / static_cast<double>(window)) / 32768 + 1e-12));
    }
    EXPECT_EQ(clipped, 0u) << "side " << side;
    // Only the windows where the unstarted voices' level first appears and where the
    // closing takes it away hold a thump; every other one stays under -40 dBFS.
    const auto loud = std::count_if(means_dbfs.begin(), means_dbfs.end(), [](double db) { return db > -40; });
    EXPECT_LE(loud, 2) << "side " << side;
    EXPECT_LT(*std::max_element(means_dbfs.begin(), means_dbfs.end()), -20) << "side " << side;
  }
}

}  // namespace

namespace {

// Eight channels on the left start one looped sample of the highest byte together, so the
// left side of the mix steps up to about 1.8 times full scale and holds there for the
// whole song (the right, panned away, to about 0.9 of it).
s3m_writer::Module module_held_over_full_scale() {
  using namespace s3m_writer;
  Module m;
  m.channel_settings.fill(channel_disabled);
  for (std::uint8_t c = 0; c < 8; ++c) m.channel_settings[c] = c;  // L1-L8
  Instrument highest;
  highest.data.assign(64, 0xFF);
  highest.flags = sample_loops;
  highest.loop_end = 64;
  m.instruments = {highest};
  Pattern p;
  p.rows.resize(64);
  for (std::uint8_t c = 0; c < 8; ++c) p.rows[0].push_back(cell(c).with_note(note(1, 0), 1).with_volume(64));
  m.patterns = {p};
  m.orders = {0};
  return m;
}

}  // namespace

// The card saturates its mix at the DAC and only then couples it to the line output: a
// level held over full scale is heard as full scale dying away from the first frame on,
// as a full-scale step through the coupling does, not as a stretch cut flat at full scale
// until the filter has let the over-full level fall under it.
TEST(GusWav, ALevelOverFullScaleSaturatesBeforeTheCoupling) {
  TempDir dir;
  const auto file = s3m_writer::write_module(module_held_over_full_scale());
  dir.write_file("MOLK20.S3M", std::string(file.begin(), file.end()));
  const auto run = testing_support::run_executable(
      "intro", {"--headless", "--dir", dir.path().string(), "--wav", (dir / "loud.wav").string()},
      {{"ULTRASND", "240,3,3,5,5"}});
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const WavFile w = read_wav(dir / "loud.wav");
  ASSERT_GT(w.frames(), 44100u);
  // The first half-cycle's peak on the left, and the coupling's fall from it.
  std::size_t peak = 0;
  for (std::size_t f = 0; f < w.frames() && f < 44100; ++f)
    if (w.samples[2 * f] > w.samples[2 * peak]) peak = f;
  const double peak_level = w.samples[2 * peak];
  ASSERT_GT(peak_level, 30000) << "the left side reaches full scale";
  std::size_t at_full_scale = 0;
  for (std::size_t f = 0; f < w.frames(); ++f) at_full_scale += w.samples[2 * f] == 32767;
  EXPECT_LE(at_full_scale, 2u) << "frames cut flat at full scale";
  const double tau_frames = 44100 / (2 * std::numbers::pi * 7.0);
  for (const std::size_t later : {44u, 220u, 660u}) {
    const double expected = peak_level * std::exp(-static_cast<double>(later) / tau_frames);
    EXPECT_NEAR(w.samples[2 * (peak + later)], expected, 0.01 * 32768) << later << " frames after the peak";
  }
}
