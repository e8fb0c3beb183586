// The GF1 mixer's innermost loop, plain and with AVX2.
#include "pc/gf1/mix_kernels.h"

#include <algorithm>
#include <bit>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MOLK_HAVE_X86 1
#endif

namespace pc::gf1 {

namespace {

// The interpolated sample in 1/512 of an 8-bit step, as an exact integer: the byte at
// the position and the next byte in memory (the chip reads on, past a loop's end).
inline int interpolated(const std::uint8_t* dram, std::uint32_t pos) {
  const std::uint32_t address = pos >> 9;
  const int frac = static_cast<int>(pos & 0x1FF);
  const int s0 = static_cast<std::int8_t>(dram[address]);
  const int s1 = static_cast<std::int8_t>(dram[address + 1]);
  return s0 * 512 + (s1 - s0) * frac;
}

}  // namespace

void mix_voice_run_plain(const VoiceRun& run, int frames, float* left, float* right) {
  std::uint32_t p = run.position;
  if (run.gains_left) {
    for (int j = 0; j < frames; ++j) {
      const auto s = static_cast<float>(interpolated(run.dram, p));
      left[j] += s * run.gains_left[j];
      right[j] += s * run.gains_right[j];
      p += run.step;
    }
    return;
  }
  for (int j = 0; j < frames; ++j) {
    const auto s = static_cast<float>(interpolated(run.dram, p));
    left[j] += s * run.gain_left;
    right[j] += s * run.gain_right;
    p += run.step;
  }
}

#ifdef MOLK_HAVE_X86

namespace {

// The interpolation of 8 lanes from their bytes and next bytes, sign-extended.
__attribute__((target("avx2"))) inline __m256 interpolate_8(__m256i s0, __m256i s1, __m256i pos) {
  const __m256i frac = _mm256_and_si256(pos, _mm256_set1_epi32(0x1FF));
  // The difference (-255 to 255) and the fraction (0 to 511) each fit the low 16 bits
  // of their lane and the fraction's high 16 bits are 0, so the 16-bit multiply-add
  // gives the exact 32-bit product, at a fraction of a 32-bit multiply's cost.
  const __m256i product = _mm256_madd_epi16(_mm256_sub_epi32(s1, s0), frac);
  return _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_slli_epi32(s0, 9), product));
}

// The gains of 8 frames from `j` on: the run's two, or a ramping voice's per frame.
struct Gains8 {
  __m256 left, right;
};

template <bool per_frame>
__attribute__((target("avx2"))) inline Gains8 gains_8(const VoiceRun& run, int j) {
  if constexpr (per_frame)
    return {_mm256_loadu_ps(run.gains_left + j), _mm256_loadu_ps(run.gains_right + j)};
  else
    return {_mm256_set1_ps(run.gain_left), _mm256_set1_ps(run.gain_right)};
}

template <bool per_frame>
__attribute__((target("avx2"))) inline Gains8 masked_gains_8(const VoiceRun& run, int j, __m256i mask) {
  if constexpr (per_frame)
    return {_mm256_maskload_ps(run.gains_left + j, mask), _mm256_maskload_ps(run.gains_right + j, mask)};
  else
    return gains_8<false>(run, j);
}

__attribute__((target("avx2"))) inline void add_8(float* left, float* right, __m256 s, Gains8 gains) {
  _mm256_storeu_ps(left, _mm256_add_ps(_mm256_loadu_ps(left), _mm256_mul_ps(s, gains.left)));
  _mm256_storeu_ps(right, _mm256_add_ps(_mm256_loadu_ps(right), _mm256_mul_ps(s, gains.right)));
}

// The 8 lanes' samples, times 256, from the 16 bytes at `base`, which hold every lane's
// byte and the next: one load and a byte shuffle put each lane's pair in place.
//
// Each lane's pair lands as two 16-bit words, byte << 8 and next << 8, so one 16-bit
// multiply-add with the weights 512 - fraction and fraction gives
// 256 (s0 (512 - f) + s1 f) = 256 (s0 512 + (s1 - s0) f): the interpolation, exact, times
// 256 (at most 2^24, so its conversion to float is exact too). Scaled by the gain / 256
// it rounds to the very same product as the unscaled sample by the gain: both are the
// one real number, and a power of two changes no rounding.
__attribute__((target("avx2"))) inline __m256 window_samples_x256(const std::uint8_t* dram, __m256i pos,
                                                                  std::uint32_t base) {
  const __m256i window = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dram + base)));
  const __m256i index = _mm256_sub_epi32(_mm256_srli_epi32(pos, 9), _mm256_set1_epi32(static_cast<int>(base)));
  // Shuffle control 0x80, index, 0x80, index + 1 in each lane (0x80 gives a zero byte).
  const __m256i shuffle =
      _mm256_add_epi32(_mm256_mullo_epi32(index, _mm256_set1_epi32(0x01000100)), _mm256_set1_epi32(0x01800080));
  const __m256i pair = _mm256_shuffle_epi8(window, shuffle);
  const __m256i frac = _mm256_and_si256(pos, _mm256_set1_epi32(0x1FF));
  const __m256i weights = _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(frac, 16), frac), _mm256_set1_epi32(512));
  return _mm256_cvtepi32_ps(_mm256_madd_epi16(pair, weights));
}

// Gains for samples times 256: exact, a power of two.
__attribute__((target("avx2"))) inline Gains8 gains_for_x256(Gains8 g) {
  const __m256 scale = _mm256_set1_ps(1.0f / 256.0f);
  return {_mm256_mul_ps(g.left, scale), _mm256_mul_ps(g.right, scale)};
}

template <bool per_frame>
__attribute__((target("avx2"))) int mix_groups_of_8(const VoiceRun& run_fields, int frames, float* left, float* right) {
  // A copy the compiler can keep in registers: the mix's float stores could otherwise
  // alias the run's gains, and every group would load the run's fields anew.
  const VoiceRun run = run_fields;
  const std::uint8_t* const dram = run.dram;
  const std::uint32_t step = run.step;
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i pos = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(run.position)),
                                 _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(step))));
  const __m256i step8 = _mm256_set1_epi32(static_cast<int>(step * 8u));
  const Gains8 fixed_gains = gains_8<false>(run, 0);
  const auto signed_step = static_cast<std::int32_t>(step);
  int j = 0;
  if (signed_step >= -1024 && signed_step <= 1024) {
    const Gains8 fixed_gains_x256 = gains_for_x256(fixed_gains);
    // At most two bytes a frame, 8 frames and their next bytes lie within 16 bytes of
    // the lowest.
    std::uint32_t p = run.position;
    const auto lowest_address = [&](std::uint32_t frames_after_first) {
      const std::uint32_t first = p >> 9;
      const std::uint32_t last = (p + step * frames_after_first) >> 9;
      return first < last ? first : last;
    };
    const std::uint32_t group_step = step * 8u;
    // Inside a run no position wraps, so a group's lowest byte is its first frame's going
    // forwards and its last frame's going backwards.
    std::uint32_t lowest = signed_step >= 0 ? p : p + step * 7u;
    for (; j + 8 <= frames; j += 8, p += group_step, lowest += group_step) {
      const __m256 s = window_samples_x256(dram, pos, lowest >> 9);
      add_8(left + j, right + j, s, per_frame ? gains_for_x256(gains_8<true>(run, j)) : fixed_gains_x256);
      pos = _mm256_add_epi32(pos, step8);
    }
    if (j < frames) {
      // The last few frames as one masked group: lanes past the run read somewhere in
      // the window and are neither loaded nor stored.
      const int rest = frames - j;
      const __m256 s = window_samples_x256(dram, pos, lowest_address(static_cast<std::uint32_t>(rest - 1)));
      const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(rest), lanes);
      const Gains8 gains = per_frame ? gains_for_x256(masked_gains_8<true>(run, j, mask)) : fixed_gains_x256;
      _mm256_maskstore_ps(left + j, mask, _mm256_add_ps(_mm256_maskload_ps(left + j, mask), _mm256_mul_ps(s, gains.left)));
      _mm256_maskstore_ps(right + j, mask,
                          _mm256_add_ps(_mm256_maskload_ps(right + j, mask), _mm256_mul_ps(s, gains.right)));
      j = frames;
    }
    return j;
  }
  const auto* words = reinterpret_cast<const int*>(dram);
  for (; j + 8 <= frames; j += 8) {
    // One 32-bit gather a lane, from its byte, brings it and the next.
    const __m256i word = _mm256_i32gather_epi32(words, _mm256_srli_epi32(pos, 9), 1);
    const __m256i s0 = _mm256_srai_epi32(_mm256_slli_epi32(word, 24), 24);
    const __m256i s1 = _mm256_srai_epi32(_mm256_slli_epi32(word, 16), 24);
    add_8(left + j, right + j, interpolate_8(s0, s1, pos), per_frame ? gains_8<true>(run, j) : fixed_gains);
    pos = _mm256_add_epi32(pos, step8);
  }
  return j;
}

// 16 frames at a time: one 64-byte window holds every lane's byte and the next (at most
// two bytes a frame: 16 frames and their next bytes lie within 33 of the lowest), and a
// byte permute puts each lane's pair in place as window_samples_x256 does with its
// shuffle. The same integer interpolation, conversion, multiply and add a frame.
// GCC 12 takes the masked intrinsics' undefined operands for uninitialised values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <bool per_frame>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int mix_groups_of_16(const VoiceRun& run_fields, int frames,
                                                                            float* left, float* right) {
  const VoiceRun run = run_fields;
  const auto signed_step = static_cast<std::int32_t>(run.step);
  if (signed_step < -1024 || signed_step > 1024) return 0;
  const std::uint8_t* const dram = run.dram;
  const std::uint32_t step = run.step;
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m512i pos = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(run.position)),
                                 _mm512_mullo_epi32(lanes, _mm512_set1_epi32(static_cast<int>(step))));
  const __m512i step16 = _mm512_set1_epi32(static_cast<int>(step * 16u));
  const __m512 scale = _mm512_set1_ps(1.0f / 256.0f);
  const __m512 fixed_left = _mm512_mul_ps(_mm512_set1_ps(run.gain_left), scale);
  const __m512 fixed_right = _mm512_mul_ps(_mm512_set1_ps(run.gain_right), scale);
  const __m512i pair_bytes = _mm512_set1_epi32(0x01000100);
  const __m512i next_byte = _mm512_set1_epi32(0x01000000);
  const __m512i fraction_mask = _mm512_set1_epi32(0x1FF);
  const __m512i half_weight = _mm512_set1_epi32(512);
  // Bytes 1 and 3 of each lane: the sample and the next, each the high byte of a word.
  constexpr __mmask64 high_bytes = 0xAAAAAAAAAAAAAAAAull;
  const std::uint32_t group_step = step * 16u;
  // Inside a run no position wraps: a group's lowest byte is its first frame's going
  // forwards and its last frame's going backwards.
  std::uint32_t lowest = signed_step >= 0 ? run.position : run.position + step * 15u;
  int j = 0;
  for (; j + 16 <= frames; j += 16, lowest += group_step) {
    const std::uint32_t base = lowest >> 9;
    const __m512i window = _mm512_loadu_si512(dram + base);
    const __m512i index = _mm512_sub_epi32(_mm512_srli_epi32(pos, 9), _mm512_set1_epi32(static_cast<int>(base)));
    const __m512i control = _mm512_add_epi32(_mm512_mullo_epi32(index, pair_bytes), next_byte);
    const __m512i pair = _mm512_maskz_permutexvar_epi8(high_bytes, control, window);
    const __m512i frac = _mm512_and_si512(pos, fraction_mask);
    const __m512i weights = _mm512_add_epi32(_mm512_sub_epi32(_mm512_slli_epi32(frac, 16), frac), half_weight);
    const __m512 s = _mm512_cvtepi32_ps(_mm512_madd_epi16(pair, weights));
    __m512 gain_left = fixed_left, gain_right = fixed_right;
    if constexpr (per_frame) {
      gain_left = _mm512_mul_ps(_mm512_loadu_ps(run.gains_left + j), scale);
      gain_right = _mm512_mul_ps(_mm512_loadu_ps(run.gains_right + j), scale);
    }
    _mm512_storeu_ps(left + j, _mm512_add_ps(_mm512_loadu_ps(left + j), _mm512_mul_ps(s, gain_left)));
    _mm512_storeu_ps(right + j, _mm512_add_ps(_mm512_loadu_ps(right + j), _mm512_mul_ps(s, gain_right)));
    pos = _mm512_add_epi32(pos, step16);
  }
  return j;
}
#pragma GCC diagnostic pop

__attribute__((target("avx2"))) int interleave_groups_of_8(const float* left, const float* right, int frames,
                                                           std::int16_t* out) {
  int j = 0;
  for (; j + 8 <= frames; j += 8) {
    // Rounds to nearest even (the default mode, as lrint); the packs clip to 16 bits.
    const __m256i l = _mm256_cvtps_epi32(_mm256_loadu_ps(left + j));
    const __m256i r = _mm256_cvtps_epi32(_mm256_loadu_ps(right + j));
    // L0 R0 L1 R1 | L4 R4 L5 R5 and L2 R2 L3 R3 | L6 R6 L7 R7 pack into frames 0-7 in order.
    const __m256i packed = _mm256_packs_epi32(_mm256_unpacklo_epi32(l, r), _mm256_unpackhi_epi32(l, r));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * j), packed);
  }
  return j;
}

}  // namespace

bool avx2_available() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

int mix_voice_run_avx2(const VoiceRun& run, int frames, float* left, float* right) {
  if (!avx2_available()) return 0;
  return run.gains_left ? mix_groups_of_8<true>(run, frames, left, right)
                        : mix_groups_of_8<false>(run, frames, left, right);
}

static bool avx512_available() {
  static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vbmi");
  return available;
}

int mix_voice_run_avx512(const VoiceRun& run, int frames, float* left, float* right) {
  if (frames < 16 || !avx512_available()) return 0;
  return run.gains_left ? mix_groups_of_16<true>(run, frames, left, right)
                        : mix_groups_of_16<false>(run, frames, left, right);
}

int interleave_16bit_avx2(const float* left, const float* right, int frames, std::int16_t* out) {
  return avx2_available() ? interleave_groups_of_8(left, right, frames, out) : 0;
}

namespace {
__attribute__((target("avx2"))) int saturate_groups_of_8(float* left, float* right, int frames, float lowest,
                                                         float highest) {
  const __m256 low = _mm256_set1_ps(lowest), high = _mm256_set1_ps(highest);
  int j = 0;
  for (; j + 8 <= frames; j += 8) {
    _mm256_storeu_ps(left + j, _mm256_max_ps(_mm256_min_ps(_mm256_loadu_ps(left + j), high), low));
    _mm256_storeu_ps(right + j, _mm256_max_ps(_mm256_min_ps(_mm256_loadu_ps(right + j), high), low));
  }
  return j;
}
}  // namespace

int saturate_avx2(float* left, float* right, int frames, float lowest, float highest) {
  return avx2_available() ? saturate_groups_of_8(left, right, frames, lowest, highest) : 0;
}

#else

int mix_voice_run_avx2(const VoiceRun&, int, float*, float*) { return 0; }
int mix_voice_run_avx512(const VoiceRun&, int, float*, float*) { return 0; }
int interleave_16bit_avx2(const float*, const float*, int, std::int16_t*) { return 0; }
int saturate_avx2(float*, float*, int, float, float) { return 0; }
bool avx2_available() { return false; }

#endif

std::int16_t to_16bit(float x) {
  // Adding 1.5 x 2^23 to the clipped value leaves it rounded to nearest even in the low
  // mantissa bits, as lrint would give, without a library call.
  const float clipped = std::clamp(x, -32768.0f, 32767.0f);
  return static_cast<std::int16_t>(std::bit_cast<std::int32_t>(clipped + 12582912.0f) - 0x4B400000);
}

void interleave_16bit_plain(const float* left, const float* right, int frames, std::int16_t* out) {
  for (int j = 0; j < frames; ++j) {
    out[2 * j] = to_16bit(left[j]);
    out[2 * j + 1] = to_16bit(right[j]);
  }
}

void saturate(float* left, float* right, int frames, float lowest, float highest) {
  // Without NaNs (a mix has none) the vector minimum and maximum are the clamp exactly.
  for (int j = saturate_avx2(left, right, frames, lowest, highest); j < frames; ++j) {
    left[j] = std::clamp(left[j], lowest, highest);
    right[j] = std::clamp(right[j], lowest, highest);
  }
}

void interleave_16bit(const float* left, const float* right, int frames, std::int16_t* out) {
  const int done = interleave_16bit_avx2(left, right, frames, out);
  interleave_16bit_plain(left + done, right + done, frames - done, out + 2 * done);
}

namespace {
// `run` moved on by `done` frames.
VoiceRun rest_of(const VoiceRun& run, int done) {
  VoiceRun rest = run;
  rest.position = run.position + static_cast<std::uint32_t>(done) * run.step;
  if (run.gains_left) {
    rest.gains_left = run.gains_left + done;
    rest.gains_right = run.gains_right + done;
  }
  return rest;
}
}  // namespace

void mix_voice_run(const VoiceRun& run, int frames, float* left, float* right) {
  // The widest form first, then the narrower ones for what it leaves: every frame gets
  // the same operations whichever form mixes it.
  const int wide = mix_voice_run_avx512(run, frames, left, right);
  if (wide == frames) return;
  const VoiceRun rest = wide ? rest_of(run, wide) : run;
  const int done = mix_voice_run_avx2(rest, frames - wide, left + wide, right + wide);
  if (wide + done == frames) return;
  mix_voice_run_plain(rest_of(rest, done), frames - wide - done, left + wide + done, right + wide + done);
}

}  // namespace pc::gf1
