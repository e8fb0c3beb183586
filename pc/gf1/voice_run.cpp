// The GF1 mixer's innermost loop, plain and with AVX2.
#include "pc/gf1/voice_run.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MOLK_HAVE_X86 1
#endif

namespace pc::gf1 {

namespace {

// The interpolated sample in 1/512 of an 8-bit step, as an exact integer: the byte at
// the position and the next byte in memory (the chip reads on, past a loop's end).
inline int interpolated(const std::uint8_t* dram, std::uint32_t pos) {
  // The top 23 bits pick the byte and the low 9 the fraction: position 0x280 is address 1,
  // fraction 128.
  const std::uint32_t address = pos >> 9;
  const int frac = static_cast<int>(pos & 0x1FF);
  const int s0 = static_cast<std::int8_t>(dram[address]);
  const int s1 = static_cast<std::int8_t>(dram[address + 1]);
  // Bytes 10 and 20 at fraction 128 give 5120 + 1280 = 6400, which is 12.5 * 512. The result stays
  // within 65536 either way, so its conversion to float is exact.
  return s0 * 512 + (s1 - s0) * frac;
}

}  // namespace

void mix_voice_run_plain(const VoiceRun& run, int frames, float* left, float* right) {
  std::uint32_t p = run.position;
  for (int j = 0; j < frames; ++j) {
    const auto s = static_cast<float>(interpolated(run.dram, p));
    left[j] += s * run.gain_left;
    right[j] += s * run.gain_right;
    // Unsigned wrap makes a backward step work: 0xFFFFFE00 moves one byte back.
    p += run.step;
  }
}

#ifdef MOLK_HAVE_X86

namespace {

// Only this function is compiled for AVX2, so callers must check avx2_available() first.
__attribute__((target("avx2"))) int mix_groups_of_8(const VoiceRun& run, int frames, float* left, float* right) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  // Lane k starts at position + k * step; keeping the low 32 bits matches the plain loop's
  // repeated adds.
  __m256i pos = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(run.position)),
                                 _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(run.step))));
  const __m256i step8 = _mm256_set1_epi32(static_cast<int>(run.step * 8u));
  const __m256i frac_mask = _mm256_set1_epi32(0x1FF);
  const __m256 gain_left = _mm256_set1_ps(run.gain_left);
  const __m256 gain_right = _mm256_set1_ps(run.gain_right);
  // The gather's scale of 1 makes its indices byte offsets. A position shifted right by 9 is below
  // 2^23, so the signed index is never negative.
  const auto* words = reinterpret_cast<const int*>(run.dram);
  int j = 0;
  for (; j + 8 <= frames; j += 8) {
    // One 32-bit gather brings each lane's byte and the next one.
    const __m256i word = _mm256_i32gather_epi32(words, _mm256_srli_epi32(pos, 9), 1);
    // The word is little-endian, so its lowest byte is the current sample; shifting up, then
    // arithmetically down, extends its sign.
    const __m256i s0 = _mm256_srai_epi32(_mm256_slli_epi32(word, 24), 24);
    const __m256i s1 = _mm256_srai_epi32(_mm256_slli_epi32(word, 16), 24);
    const __m256i frac = _mm256_and_si256(pos, frac_mask);
    const __m256i sample = _mm256_add_epi32(_mm256_slli_epi32(s0, 9), _mm256_mullo_epi32(_mm256_sub_epi32(s1, s0), frac));
    const __m256 s = _mm256_cvtepi32_ps(sample);
    _mm256_storeu_ps(left + j, _mm256_add_ps(_mm256_loadu_ps(left + j), _mm256_mul_ps(s, gain_left)));
    _mm256_storeu_ps(right + j, _mm256_add_ps(_mm256_loadu_ps(right + j), _mm256_mul_ps(s, gain_right)));
    pos = _mm256_add_epi32(pos, step8);
  }
  return j;
}

}  // namespace

bool avx2_available() {
  // Asked of the processor once, at the first call.
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

int mix_voice_run_avx2(const VoiceRun& run, int frames, float* left, float* right) {
  return avx2_available() ? mix_groups_of_8(run, frames, left, right) : 0;
}

#else

int mix_voice_run_avx2(const VoiceRun&, int, float*, float*) { return 0; }
bool avx2_available() { return false; }

#endif

void mix_voice_run(const VoiceRun& run, int frames, float* left, float* right) {
  int done = 0;
  if (frames >= 8) done = mix_voice_run_avx2(run, frames, left, right);
  if (done == frames) return;
  VoiceRun rest = run;
  // With 20 frames the vector form does 16, and the plain form takes the last 4 from position + 16
  // * step.
  rest.position = run.position + static_cast<std::uint32_t>(done) * run.step;
  mix_voice_run_plain(rest, frames - done, left + done, right + done);
}

}  // namespace pc::gf1
