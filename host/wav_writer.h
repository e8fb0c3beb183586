// `--wav FILE`: the card's output as a listener hears it, 44100 Hz stereo 16-bit. At
// 14 active voices the card itself runs at 44100 Hz and its frames go to the file
// untouched; at any other voice count they are resampled (libsamplerate).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/stereo_resampler.h"
#include "pc/audio_sink.h"

typedef struct sf_private_tag SNDFILE;

namespace host {

class WavWriter final : public pc::AudioSink {
 public:
  static constexpr int rate_hz = 44100;

  // The file is created at once; null and `error` set when it cannot be.
  static std::unique_ptr<WavWriter> create(const std::string& path, std::string& error);
  // The same on a descriptor open for writing (and seeking), which the writer then owns.
  static std::unique_ptr<WavWriter> create_on(int fd, std::string& error);
  ~WavWriter() override;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  void audio(pc::TimePs at_ps, std::span<const std::int16_t> interleaved, double rate_hz) override;

  // Ends the file at `end_ps` of virtual time (silence up to it if the card gave less,
  // as a machine without a card does) and closes it. False, with `error`, when any
  // write failed.
  bool finish(pc::TimePs end_ps, std::string& error);

  std::int64_t frames_written() const { return frames_written_; }
  // A write failed; finish() then fails with failure().
  bool failed() const { return failed_; }
  const std::string& failure() const { return failure_; }

 private:
  explicit WavWriter(SNDFILE* file) : file_(file) {}
  void write(std::span<const std::int16_t> interleaved);
  void resample(std::span<const std::int16_t> interleaved, bool end_of_input);
  void drain_resampler();

  SNDFILE* file_ = nullptr;
  std::unique_ptr<StereoResampler> resampler_;
  double resampler_rate_hz_ = 0;  // the input rate the resampler is running at; 0: none
  std::int64_t frames_written_ = 0;
  bool failed_ = false;
  std::string failure_;
};

}  // namespace host
