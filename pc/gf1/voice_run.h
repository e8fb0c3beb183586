// The innermost loop of the GF1 mixer: one voice over a run of frames at a fixed level
// and step, its interpolated samples scaled and added into the left and right mix.
// A run never crosses the voice's boundary, so its positions simply advance by the step
// (modulo 2^32, which a backward step relies on).
//
// There are two forms, one plain and one with AVX2 gathers, chosen once at start-up
// from what the processor offers. Both do the same IEEE operations in the same order
// (an exact integer interpolation, one conversion, a multiply and an add per side, no
// fused multiply-add), so the output is the same bytes on every machine.
#pragma once

#include <cstdint>

namespace pc::gf1 {

// DRAM is read through `dram`, which must hold `dram_bytes` plus 4 bytes: the byte after
// the last is a copy of the first, where the interpolation's next sample wraps to, and
// the vector form reads whole 32-bit words.
inline constexpr std::uint32_t dram_padding_bytes = 4;

struct VoiceRun {
  const std::uint8_t* dram;
  std::uint32_t position;  // 20.9 fixed point
  std::uint32_t step;      // added per frame, modulo 2^32
  float gain_left;
  float gain_right;
};

void mix_voice_run(const VoiceRun& run, int frames, float* left, float* right);
void mix_voice_run_plain(const VoiceRun& run, int frames, float* left, float* right);
// Mixes as many whole groups of 8 frames as fit and returns how many frames that was;
// 0 when the processor has no AVX2.
int mix_voice_run_avx2(const VoiceRun& run, int frames, float* left, float* right);
bool avx2_available();

}  // namespace pc::gf1
