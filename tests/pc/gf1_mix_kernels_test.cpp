// The mixer renders a block in runs between wave boundaries, with a vector inner loop.
// Rendering one frame at a time makes every run a single frame, so it is the chip's
// frame-by-frame behaviour by construction: long blocks must give the same bytes and
// leave every voice in the same state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "pc/gf1/gf1.h"
#include "tests/pc/gf1_register_access.h"
#include "pc/gf1/mix_kernels.h"
#include "tests/support/required_tool.h"

namespace {

using namespace pc::gf1;

struct CaptureSink final : pc::AudioSink {
  std::vector<std::int16_t> samples;
  void audio(pc::TimePs, std::span<const std::int16_t> interleaved, double) override {
    samples.insert(samples.end(), interleaved.begin(), interleaved.end());
  }
};

struct Voice {
  std::uint8_t control;       // voice control: loop, bidirectional, direction
  std::uint8_t ramp_control;  // ramp control; stopped (0x03) for none
  std::uint8_t ramp_rate;     // interval in bits 7-6, increment in 5-0
  std::uint16_t frequency;
  std::uint32_t start, end, position;  // bytes
  std::uint16_t level;                 // 12-bit
};

class Chip {
 public:
  explicit Chip(int active_voices) : chip(&sink) {
    write8(reg_reset, reset_run | reset_dac_enable);
    write8(reg_active_voices, static_cast<std::uint8_t>(0xC0 | (active_voices - 1)));
    std::mt19937 random(7);
    for (std::uint32_t a = 0; a < 0x4000; ++a) poke(a, static_cast<std::uint8_t>(random()));
    poke(0xFFFFF, 0x70);
    poke(0, 0x90);  // the last byte interpolates into the first
  }
  void write8(std::uint8_t reg, std::uint8_t value) { gf1_test::write8(chip, reg, value); }
  void write16(std::uint8_t reg, std::uint16_t value) { gf1_test::write16(chip, reg, value); }
  void poke(std::uint32_t address, std::uint8_t value) { gf1_test::poke(chip, address, value); }
  void set(std::uint8_t high, std::uint8_t low, std::uint32_t pos) {
    write16(high, static_cast<std::uint16_t>(pos >> 16));
    write16(low, static_cast<std::uint16_t>(pos & 0xFFFF));
  }
  void program(std::uint8_t v, const Voice& k, std::uint8_t pan) {
    chip.select_voice(v);
    write16(reg_frequency, k.frequency);
    set(reg_start_high, reg_start_low, k.start << 9);
    set(reg_end_high, reg_end_low, k.end << 9);
    set(reg_current_high, reg_current_low, (k.position << 9) | 0x0AB);
    write16(reg_current_volume, static_cast<std::uint16_t>(k.level << 4));
    write8(reg_pan, pan);
    write8(reg_ramp_rate, k.ramp_rate);
    write8(reg_ramp_start, 0x20);
    write8(reg_ramp_end, 0xE0);
    write8(reg_ramp_control, k.ramp_control);
    write8(reg_voice_control, k.control);
  }
  CaptureSink sink;
  Gf1 chip;
};

const Voice voices[] = {
    // control, ramp control, ramp rate, frequency, start, end, position, level
    {control_loop, 0x03, 0x00, 700, 0x100, 0x180, 0x100, 0xC00},                       // fractional step, loop
    {control_loop | control_bidirectional, 0x03, 0x00, 1500, 0x200, 0x240, 0x230, 0xE00},  // bidirectional
    {control_loop | control_decreasing, 0x03, 0x00, 1024, 0x300, 0x320, 0x31F, 0xD00},     // backwards loop
    {0x00, 0x03, 0x00, 2048, 0x400, 0x900, 0x400, 0xF00},                                  // one-shot, stops
    {control_loop, control_loop | control_bidirectional, 0x05, 900, 0x1000, 0x1400, 0x1000, 0x800},  // ramp each frame
    {control_loop, 0x00, 0x41, 1100, 0x1500, 0x1530, 0x1500, 0x300},                      // ramp every 8 frames
    {control_loop, control_decreasing, 0xBF, 300, 0x1600, 0x1700, 0x1600, 0xF00},          // ramp down every 64
    {control_loop, control_loop, 0xC3, 6000, 0x1800, 0x1810, 0x1800, 0x900},               // every 512, step > a byte
    {control_stopped | control_stop, 0x00, 0x10, 0, 0x2000, 0x2100, 0x2050, 0x100},       // standing, ramping up
    {control_loop, 0x03, 0x00, 0, 0x2200, 0x2300, 0x2210, 0xA00},                          // moving with step 0
    {0x00, 0x03, 0x00, 1024, 0xFFFF0, 0xFFFFF, 0xFFFF0, 0xF00},                            // up to the top of DRAM
    {control_loop, 0x03, 0x00, 800, 0x2400, 0x2480, 0x2400, 0x000},                        // moving at level 0
};

void expect_same_voice(const VoiceState& a, const VoiceState& b, int v) {
  EXPECT_EQ(a.position, b.position) << "voice " << v;
  EXPECT_EQ(a.control, b.control) << "voice " << v;
  EXPECT_EQ(a.level, b.level) << "voice " << v;
  EXPECT_EQ(a.ramp_control, b.ramp_control) << "voice " << v;
  EXPECT_EQ(a.ramp_wait_frames, b.ramp_wait_frames) << "voice " << v;
}

TEST(Gf1Runs, LongBlocksSoundExactlyLikeFrameByFrame) {
  // At 14 voices with every kind above, then at 32 with each kind on several voices.
  for (const int active : {14, 32}) {
    Chip whole(active), single(active);
    for (int v = 0; v < active; ++v) {
      const Voice& k = voices[static_cast<std::size_t>(v) % std::size(voices)];
      whole.program(static_cast<std::uint8_t>(v), k, static_cast<std::uint8_t>(v & 0x0F));
      single.program(static_cast<std::uint8_t>(v), k, static_cast<std::uint8_t>(v & 0x0F));
    }
    // Odd block lengths, so runs end inside the vector loop's groups of 8.
    for (const int frames : {1, 7, 300, 1000, 4099}) {
      whole.chip.render_frames(frames);
      for (int f = 0; f < frames; ++f) single.chip.render_frames(1);
    }
    whole.chip.flush();
    single.chip.flush();
    ASSERT_EQ(whole.sink.samples.size(), single.sink.samples.size());
    for (std::size_t i = 0; i < whole.sink.samples.size(); ++i)
      if (whole.sink.samples[i] != single.sink.samples[i]) {
        ADD_FAILURE() << active << " voices: first difference at frame " << i / 2 << (i % 2 ? " right: " : " left: ")
                      << whole.sink.samples[i] << " against " << single.sink.samples[i] << " frame by frame";
        break;
      }
    for (int v = 0; v < active; ++v) expect_same_voice(whole.chip.voice(v), single.chip.voice(v), v);
  }
}

TEST(Gf1Runs, TheVectorLoopGivesThePlainLoopsBytes) {
  if (testing_support::missing(avx2_available(), "no AVX2 on this processor")) return;
  std::vector<std::uint8_t> dram(dram_bytes + dram_padding_bytes);
  std::mt19937 random(11);
  for (auto& b : dram) b = static_cast<std::uint8_t>(random());
  dram[dram_bytes] = dram[0];
  struct Case {
    std::uint32_t position, step;  // the vector form shuffles within 16 bytes up to 2 bytes a frame,
    int frames;                    // and gathers above
  };
  const Case cases[] = {
      {0x100 << 9, 700, 64},                           // fractional step
      {0x5000 << 9, 0xFFFFFFFFu - 1499, 40},           // backwards (a negative step modulo 2^32)
      {0x7000 << 9, 0, 16},                            // standing still
      {0x9000 << 9, 40000, 27},                        // many bytes a frame, and a plain tail
      {(dram_bytes - 9) << 9, 512, 16},                // over the last byte, into the copy of the first
      {(0x6000 << 9) | 0x1FF, 0xFFFFFFFFu - 999, 45},  // backwards, under 2 bytes a frame, a masked tail
      {(0x6100 << 9) | 0x17, 1024, 31},                // exactly 2 bytes a frame
      {(0x6200 << 9) | 0x100, 1025, 32},               // just over: the other form
      {(dram_bytes - 31) << 9, 1024, 16},              // 2 bytes a frame up to the last byte
      {(dram_bytes - 8) << 9, 1024, 5},                // a lone masked group ending at the last byte
      {0xA000 << 9, 333, 3},                           // a run shorter than a group
      {(dram_bytes - 33) << 9, 1024, 16},              // 16 frames up to the last byte: the widest window
      {(0xB000 << 9) | 0x55, 0xFFFFFFFFu - 1023, 77},  // backwards at 2 bytes a frame, groups of 16 and a rest
  };
  // Each case at two fixed gains and with gains that change every frame (a ramping
  // voice), one more gain each than the run needs, as a read past the run would show.
  std::uniform_real_distribution<float> any_gain(-0.4f, 0.4f);
  for (const bool per_frame : {false, true}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << "step " << k.step << (per_frame ? ", gains per frame" : ", fixed gains"));
      VoiceRun run{dram.data(), k.position, k.step, 0.173f, -0.291f};
      std::vector<float> gains_left(static_cast<std::size_t>(k.frames) + 1), gains_right = gains_left;
      for (auto* g : {&gains_left, &gains_right})
        for (float& x : *g) x = any_gain(random);
      if (per_frame) {
        run.gains_left = gains_left.data();
        run.gains_right = gains_right.data();
      }
      // One more slot each side, so a store past the run would show.
      std::vector<float> left_plain(static_cast<std::size_t>(k.frames) + 1, 0.5f), right_plain = left_plain;
      std::vector<float> left_vector = left_plain, right_vector = left_plain;
      mix_voice_run_plain(run, k.frames, left_plain.data(), right_plain.data());
      const int done = mix_voice_run_avx2(run, k.frames, left_vector.data(), right_vector.data());
      const bool shuffled = k.step <= 1024 || k.step >= 0xFFFFFFFFu - 1023;
      EXPECT_EQ(done, shuffled ? k.frames : k.frames / 8 * 8);
      VoiceRun rest = run;
      rest.position = run.position + static_cast<std::uint32_t>(done) * run.step;
      if (per_frame) {
        rest.gains_left += done;
        rest.gains_right += done;
      }
      mix_voice_run_plain(rest, k.frames - done, left_vector.data() + done, right_vector.data() + done);
      EXPECT_EQ(std::memcmp(left_plain.data(), left_vector.data(), left_plain.size() * sizeof(float)), 0);
      EXPECT_EQ(std::memcmp(right_plain.data(), right_vector.data(), right_plain.size() * sizeof(float)), 0);
      // And the mixer as the chip calls it: the widest form the processor has (16 frames
      // at a time with AVX-512), then the narrower ones for the rest.
      std::vector<float> left_mixer(left_plain.size(), 0.5f), right_mixer = left_mixer;
      mix_voice_run(run, k.frames, left_mixer.data(), right_mixer.data());
      EXPECT_EQ(std::memcmp(left_plain.data(), left_mixer.data(), left_plain.size() * sizeof(float)), 0);
      EXPECT_EQ(std::memcmp(right_plain.data(), right_mixer.data(), right_plain.size() * sizeof(float)), 0);
      if (per_frame) {
        // The gains really are used frame by frame: the plain loop by hand.
        std::uint32_t p = k.position;
        for (int j = 0; j < k.frames; ++j, p += k.step) {
          const std::uint32_t a = p >> 9;
          const int s0 = static_cast<std::int8_t>(dram[a]), s1 = static_cast<std::int8_t>(dram[a + 1]);
          const auto sample = static_cast<float>(s0 * 512 + (s1 - s0) * static_cast<int>(p & 0x1FF));
          ASSERT_EQ(left_plain[static_cast<std::size_t>(j)], 0.5f + sample * gains_left[static_cast<std::size_t>(j)]);
        }
      }
    }
  }
}

TEST(Gf1Runs, TheVectorOutputStageRoundsAndClipsAsThePlainOne) {
  if (testing_support::missing(avx2_available(), "no AVX2 on this processor")) return;
  // Ties either way, the clipping edges and far beyond them, and ordinary values.
  std::vector<float> left = {0.5f, 1.5f, 2.5f, -0.5f, -1.5f, 32766.5f, 32767.5f, -32768.5f, 1e6f, -1e6f, 0.49999997f};
  std::mt19937 random(3);
  std::uniform_real_distribution<float> any(-40000.0f, 40000.0f);
  while (left.size() < 37) left.push_back(any(random));
  std::vector<float> right(left.rbegin(), left.rend());
  const int frames = static_cast<int>(left.size());
  std::vector<std::int16_t> plain(2 * left.size()), vector(2 * left.size());
  interleave_16bit_plain(left.data(), right.data(), frames, plain.data());
  const int done = interleave_16bit_avx2(left.data(), right.data(), frames, vector.data());
  ASSERT_EQ(done, 32);
  interleave_16bit_plain(left.data() + done, right.data() + done, frames - done, vector.data() + 2 * done);
  EXPECT_EQ(plain, vector);
  EXPECT_EQ((std::vector<std::int16_t>(plain.begin(), plain.begin() + 16)),
            (std::vector<std::int16_t>{0, plain[1], 2, plain[3], 2, plain[5], 0, plain[7], -2, plain[9], 32766,
                                       plain[11], 32767, plain[13], -32768, plain[15]}));
  // The DAC's saturation before the line output: the clamp, value for value, the values
  // inside the range untouched to the last bit.
  std::vector<float> saturated_left = left, saturated_right = right;
  saturate(saturated_left.data(), saturated_right.data(), frames, -32768.0f, 32767.0f);
  for (std::size_t i = 0; i < left.size(); ++i) {
    EXPECT_EQ(saturated_left[i], std::clamp(left[i], -32768.0f, 32767.0f)) << i;
    EXPECT_EQ(saturated_right[i], std::clamp(right[i], -32768.0f, 32767.0f)) << i;
  }
}

}  // namespace
