#include "host/wav_writer.h"

#include <samplerate.h>  // converter types
#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace host {

namespace {
// Good enough that nothing of it is heard, fast enough to keep up far beyond real time.
constexpr int resampler_quality = SRC_SINC_MEDIUM_QUALITY;
constexpr int channels = 2;
}  // namespace

std::unique_ptr<WavWriter> WavWriter::create(const std::string& path, std::string& error) {
  SF_INFO info{};
  info.samplerate = rate_hz;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    error = sf_strerror(nullptr);
    return nullptr;
  }
  return std::unique_ptr<WavWriter>(new WavWriter(file));
}

std::unique_ptr<WavWriter> WavWriter::create_on(int fd, std::string& error) {
  SF_INFO info{};
  info.samplerate = rate_hz;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
  if (!file) {
    error = sf_strerror(nullptr);
    return nullptr;
  }
  return std::unique_ptr<WavWriter>(new WavWriter(file));
}

WavWriter::~WavWriter() {
  if (file_) sf_close(file_);
}

void WavWriter::write(std::span<const std::int16_t> interleaved) {
  const auto frames = static_cast<sf_count_t>(interleaved.size() / channels);
  if (frames == 0 || failed_ || !file_) return;
  if (sf_writef_short(file_, interleaved.data(), frames) != frames) {
    failed_ = true;
    failure_ = sf_strerror(file_);
    return;
  }
  frames_written_ += frames;
}

void WavWriter::audio(pc::TimePs, std::span<const std::int16_t> interleaved, double input_rate_hz) {
  if (input_rate_hz != resampler_rate_hz_) drain_resampler();
  if (input_rate_hz == rate_hz) {
    write(interleaved);
    return;
  }
  if (!resampler_) {
    resampler_ = std::make_unique<StereoResampler>(resampler_quality);
    if (!resampler_->ok()) {
      failed_ = true;
      failure_ = resampler_->error();
      return;
    }
  }
  resampler_rate_hz_ = input_rate_hz;
  resample(interleaved, false);
}

void WavWriter::resample(std::span<const std::int16_t> interleaved, bool end_of_input) {
  if (!resampler_->process(interleaved, rate_hz / resampler_rate_hz_, end_of_input,
                           [this](std::span<const std::int16_t> out) { write(out); })) {
    failed_ = true;
    failure_ = resampler_->error();
  }
}

// A stretch at one rate ends: what the resampler still holds goes out, and the next
// stretch starts afresh, so every stretch keeps its own length in the file.
void WavWriter::drain_resampler() {
  if (!resampler_ || resampler_rate_hz_ == 0) return;
  resample({}, true);
  resampler_->reset();
  resampler_rate_hz_ = 0;
}

bool WavWriter::finish(pc::TimePs end_ps, std::string& error) {
  if (!file_) {
    error = "already finished";
    return false;
  }
  drain_resampler();
  const auto expected = static_cast<std::int64_t>(static_cast<pc::Int128>(end_ps) * rate_hz / pc::ps_per_second);
  if (frames_written_ < expected) {
    const std::vector<std::int16_t> silence(static_cast<std::size_t>(4096 * channels), 0);
    while (!failed_ && frames_written_ < expected) {
      const auto n = std::min<std::int64_t>(expected - frames_written_, 4096);
      write(std::span(silence).first(static_cast<std::size_t>(n * channels)));
    }
  }
  const int close_result = sf_close(file_);
  file_ = nullptr;
  if (!failed_ && close_result != 0) {
    failed_ = true;
    failure_ = "cannot close the file";
  }
  if (failed_) error = failure_;
  return !failed_;
}

}  // namespace host
