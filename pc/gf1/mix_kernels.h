// The GF1 mixer's inner loops: one voice over a run of frames at a fixed level and
// step, its interpolated samples scaled and added into the left and right mix; and the
// final 16-bit stage. A run never crosses the voice's boundary, so its positions simply
// advance by the step (modulo 2^32, which a backward step relies on).
//
// Each has two forms, one plain and one with AVX2, chosen once from what the processor
// offers. Both do the same IEEE operations in the same order (an exact integer
// interpolation, one conversion, a multiply and an add per side, no fused multiply-add;
// rounding to nearest even), so the output is the same bytes on every machine.
#pragma once

#include <cstdint>

namespace pc::gf1 {

// DRAM is read through `dram`, which must hold `dram_bytes` plus 64 bytes: the byte after
// the last is a copy of the first, where the interpolation's next sample wraps to, and
// the vector forms read whole words and 16- and 64-byte windows.
inline constexpr std::uint32_t dram_padding_bytes = 64;

struct VoiceRun {
  const std::uint8_t* dram;
  std::uint32_t position;  // 20.9 fixed point
  std::uint32_t step;      // added per frame, modulo 2^32
  float gain_left;
  float gain_right;
  // A ramping voice's level changes from frame to frame: when set, frame j is scaled by
  // gains_left[j] and gains_right[j] instead of the two gains above.
  const float* gains_left = nullptr;
  const float* gains_right = nullptr;
};

void mix_voice_run(const VoiceRun& run, int frames, float* left, float* right);
void mix_voice_run_plain(const VoiceRun& run, int frames, float* left, float* right);
// Mixes what it can and returns how many frames that was, from the first: all of them
// up to two bytes a frame, else as many whole groups of 8 as fit; 0 without AVX2.
int mix_voice_run_avx2(const VoiceRun& run, int frames, float* left, float* right);
// The same 16 frames at a time with AVX-512 (byte permutes), up to two bytes a frame:
// returns how many frames that was (whole groups of 16), 0 without it or above that step.
int mix_voice_run_avx512(const VoiceRun& run, int frames, float* left, float* right);

// The mix's final stage: each side rounded to the nearest 16-bit value (ties to even),
// clipped to full scale, and interleaved left, right. With the card's line output in
// front of it the mix has already saturated at the DAC; what is clipped here is only
// the coupling's overshoot after a saturated stretch.
std::int16_t to_16bit(float x);
void interleave_16bit(const float* left, const float* right, int frames, std::int16_t* out);
void interleave_16bit_plain(const float* left, const float* right, int frames, std::int16_t* out);
// As many whole groups of 8 as fit; returns how many frames that was, 0 without AVX2.
int interleave_16bit_avx2(const float* left, const float* right, int frames, std::int16_t* out);

// Each side clamped to [lowest, highest], in place: a DAC's saturation. The AVX2 form
// does as many whole groups of 8 as fit and returns how many frames that was.
void saturate(float* left, float* right, int frames, float lowest, float highest);
int saturate_avx2(float* left, float* right, int frames, float lowest, float highest);

bool avx2_available();

}  // namespace pc::gf1
