// The GF1 mixer's throughput: all 32 voices running, looping and interpolating (a
// fractional step), ramping their volume or not, one second of output per iteration.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "pc/gf1/gf1.h"

namespace {

using namespace pc::gf1;

struct NullSink final : pc::AudioSink {
  std::int64_t frames = 0;
  void audio(pc::TimePs, std::span<const std::int16_t> interleaved, double) override {
    frames += static_cast<std::int64_t>(interleaved.size() / 2);
  }
};

void write8(Gf1& chip, std::uint8_t reg, std::uint8_t value) {
  chip.select_register(reg);
  chip.write_data_high(chip.next_frame_ps(), value);
}
void write16(Gf1& chip, std::uint8_t reg, std::uint16_t value) {
  chip.select_register(reg);
  chip.write_data_word(chip.next_frame_ps(), value);
}

// All 32 voices looping and interpolating; with `ramping`, each ramps its volume every
// frame between two levels for ever (the worst case), else holds its level (a sustained
// note, the common case).
void run_all_voices(benchmark::State& state, bool ramping) {
  NullSink sink;
  Gf1 chip(&sink);
  for (std::uint32_t a = 0; a < dram_bytes; ++a) {
    write16(chip, reg_dram_address_low, static_cast<std::uint16_t>(a & 0xFFFF));
    write8(chip, reg_dram_address_high, static_cast<std::uint8_t>(a >> 16));
    chip.write_dram(chip.next_frame_ps(), static_cast<std::uint8_t>((a * 37) ^ (a >> 3)));
  }
  write8(chip, reg_reset, reset_run | reset_dac_enable);
  write8(chip, reg_active_voices, 0xC0 | 31);
  for (std::uint8_t v = 0; v < voice_count; ++v) {
    chip.select_voice(v);
    const std::uint32_t start = static_cast<std::uint32_t>(v) * 20000;
    const std::uint32_t end = start + 4000 + v * 300;
    write16(chip, reg_frequency, static_cast<std::uint16_t>(700 + v * 97));  // fractional steps
    write16(chip, reg_start_high, static_cast<std::uint16_t>(start >> 7));
    write16(chip, reg_start_low, static_cast<std::uint16_t>((start & 0x7F) << 9));
    write16(chip, reg_end_high, static_cast<std::uint16_t>(end >> 7));
    write16(chip, reg_end_low, static_cast<std::uint16_t>((end & 0x7F) << 9));
    write16(chip, reg_current_high, static_cast<std::uint16_t>(start >> 7));
    write16(chip, reg_current_low, static_cast<std::uint16_t>((start & 0x7F) << 9));
    write8(chip, reg_pan, static_cast<std::uint8_t>(v & 0x0F));
    write16(chip, reg_current_volume, 0x8000);
    // A looping bidirectional ramp between two levels, updated every frame: it never stops.
    write8(chip, reg_ramp_rate, 0x01);
    write8(chip, reg_ramp_start, 0x40);
    write8(chip, reg_ramp_end, 0xF0);
    write8(chip, reg_ramp_control, ramping ? control_loop | control_bidirectional : control_stopped | control_stop);
    write8(chip, reg_voice_control, control_loop);
  }
  const auto frames = static_cast<std::int64_t>(chip.rate_hz());  // one second at 32 voices
  for (auto _ : state) {
    chip.render_frames(frames);
    chip.flush();
    benchmark::DoNotOptimize(sink.frames);
  }
  state.counters["voice_frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * frames * voice_count), benchmark::Counter::kIsRate);
}
void BM_Gf1MixerAllVoices(benchmark::State& state) { run_all_voices(state, true); }
void BM_Gf1MixerAllVoicesSustained(benchmark::State& state) { run_all_voices(state, false); }
BENCHMARK(BM_Gf1MixerAllVoices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gf1MixerAllVoicesSustained)->Unit(benchmark::kMillisecond);

}  // namespace
