/*
 * Loads a sound file through libsndfile as interleaved 16-bit samples; one that cannot be opened
 * gives a default WavFile.
 */
#include "tests/support/wav_file.h"

#include <sndfile.h>

namespace testing_support {

WavFile read_wav(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  WavFile w;
  if (!f) return w;
  w.rate_hz = info.samplerate;
  w.channels = info.channels;
  // A frame holds one sample per channel, so 100 stereo frames need 200.
  w.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  const sf_count_t read = sf_readf_short(f, w.samples.data(), info.frames);
  w.samples.resize(static_cast<std::size_t>(read * info.channels));
  sf_close(f);
  return w;
}

}  // namespace testing_support
