#include "host/wav_writer.h"

#include <samplerate.h>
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

WavWriter::~WavWriter() {
  if (resampler_) src_delete(resampler_);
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
    int err = 0;
    resampler_ = src_new(resampler_quality, channels, &err);
    if (!resampler_) {
      failed_ = true;
      failure_ = src_strerror(err);
      return;
    }
  }
  resampler_rate_hz_ = input_rate_hz;
  in_.resize(interleaved.size());
  src_short_to_float_array(interleaved.data(), in_.data(), static_cast<int>(interleaved.size()));
  resample(in_, false);
}

void WavWriter::resample(std::span<const float> interleaved, bool end_of_input) {
  SRC_DATA data{};
  // libsamplerate refuses a null input even when it is told there is none.
  static const float no_input[channels] = {};
  data.data_in = interleaved.empty() ? no_input : interleaved.data();
  data.input_frames = static_cast<long>(interleaved.size() / channels);
  data.src_ratio = rate_hz / resampler_rate_hz_;
  data.end_of_input = end_of_input ? 1 : 0;
  const auto room = static_cast<long>(std::ceil(static_cast<double>(data.input_frames) * data.src_ratio)) + 256;
  out_.resize(static_cast<std::size_t>(room * channels));
  for (;;) {
    data.data_out = out_.data();
    data.output_frames = room;
    if (const int err = src_process(resampler_, &data); err != 0) {
      failed_ = true;
      failure_ = src_strerror(err);
      return;
    }
    const auto samples = static_cast<std::size_t>(data.output_frames_gen * channels);
    out16_.resize(samples);
    src_float_to_short_array(out_.data(), out16_.data(), static_cast<int>(samples));
    write(out16_);
    data.data_in += data.input_frames_used * channels;
    data.input_frames -= data.input_frames_used;
    // Done when the input is used up and, at the end, nothing more comes out.
    if (data.input_frames == 0 && (!end_of_input || data.output_frames_gen == 0)) return;
    if (data.input_frames_used == 0 && data.output_frames_gen == 0) return;
  }
}

// A stretch at one rate ends: what the resampler still holds goes out, and the next
// stretch starts afresh, so every stretch keeps its own length in the file.
void WavWriter::drain_resampler() {
  if (!resampler_ || resampler_rate_hz_ == 0) return;
  resample({}, true);
  src_reset(resampler_);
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
