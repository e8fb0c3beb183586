#include "host/audio_output.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace host {

namespace {
constexpr int channels = 2;

std::size_t next_power_of_two(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}
}  // namespace

AudioOutput::AudioOutput(Settings settings, std::ostream& errors, const std::string& program_name) {
  device_rate_hz_ = settings.rate_hz;
  device_buffer_frames_ = settings.device_buffer_frames;
  if (settings.device == Device::open_default) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      errors << program_name << ": no audio device (" << SDL_GetError() << "); running without sound\n";
    } else {
      sdl_audio_started_ = true;
      SDL_AudioSpec want{};
      want.freq = settings.rate_hz;
      want.format = AUDIO_S16SYS;
      want.channels = channels;
      want.samples = static_cast<Uint16>(settings.device_buffer_frames);
      want.callback = &AudioOutput::callback;
      want.userdata = this;
      SDL_AudioSpec have{};
      device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
      if (device_ == 0) {
        errors << program_name << ": no audio device (" << SDL_GetError() << "); running without sound\n";
      } else {
        device_rate_hz_ = have.freq;
        device_buffer_frames_ = have.samples;
      }
    }
  }
  const int device_ms = device_buffer_frames_ * 1000 / std::max(device_rate_hz_, 1);
  // Leave a little under the bound for the frames SDL's stream holds back.
  const int ring_ms = std::max(max_latency_ms - device_ms - 5, 5);
  ring_limit_frames_ = static_cast<std::size_t>(device_rate_hz_) * static_cast<std::size_t>(ring_ms) / 1000;
  const std::size_t capacity = next_power_of_two(ring_limit_frames_ + 1);
  ring_.assign(capacity * channels, 0);
  ring_mask_ = capacity - 1;
  running_ = device_ != 0 || settings.device == Device::none;
  if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
}

AudioOutput::~AudioOutput() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (stream_) SDL_FreeAudioStream(stream_);
  if (sdl_audio_started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::size_t AudioOutput::buffered_frames() const {
  return write_frames_.load(std::memory_order_acquire) - read_frames_.load(std::memory_order_acquire);
}

void AudioOutput::start_stream(double rate_hz) {
  drain_stream();
  if (stream_) SDL_FreeAudioStream(stream_);
  // SDL's stream takes whole rates, and the card's rate 617400 / n rarely is one; only
  // the ratio matters to the resampler, so state both sides n times over.
  const int n = static_cast<int>(617400.0 / rate_hz + 0.5);
  const bool exact = 617400.0 / n == rate_hz;
  const int from = exact ? 617400 : static_cast<int>(rate_hz + 0.5);
  const int to = exact ? device_rate_hz_ * n : device_rate_hz_;
  stream_ = SDL_NewAudioStream(AUDIO_S16SYS, channels, from, AUDIO_S16SYS, channels, to);
  stream_rate_hz_ = rate_hz;
}

void AudioOutput::drain_stream() {
  if (!stream_) return;
  SDL_AudioStreamFlush(stream_);
  for (;;) {
    const int available = SDL_AudioStreamAvailable(stream_);
    if (available <= 0) break;
    converted_.resize(static_cast<std::size_t>(available) / sizeof(std::int16_t));
    const int got = SDL_AudioStreamGet(stream_, converted_.data(), available);
    if (got <= 0) break;
    push(std::span(converted_).first(static_cast<std::size_t>(got) / sizeof(std::int16_t)));
  }
}

void AudioOutput::audio(pc::TimePs, std::span<const std::int16_t> interleaved, double rate_hz) {
  if (!running_) return;
  if (!stream_ || rate_hz != stream_rate_hz_) start_stream(rate_hz);
  if (!stream_) return;
  if (SDL_AudioStreamPut(stream_, interleaved.data(), static_cast<int>(interleaved.size_bytes())) != 0) return;
  const int available = SDL_AudioStreamAvailable(stream_);
  if (available <= 0) return;
  converted_.resize(static_cast<std::size_t>(available) / sizeof(std::int16_t));
  const int got = SDL_AudioStreamGet(stream_, converted_.data(), available);
  if (got > 0) push(std::span(converted_).first(static_cast<std::size_t>(got) / sizeof(std::int16_t)));
}

void AudioOutput::push(std::span<const std::int16_t> interleaved) {
  const std::size_t frames = interleaved.size() / channels;
  const std::size_t write = write_frames_.load(std::memory_order_relaxed);
  const std::size_t read = read_frames_.load(std::memory_order_acquire);
  const std::size_t room = ring_limit_frames_ - std::min(ring_limit_frames_, write - read);
  const std::size_t taken = std::min(frames, room);
  for (std::size_t i = 0; i < taken; ++i) {
    const std::size_t slot = ((write + i) & ring_mask_) * channels;
    ring_[slot] = interleaved[i * channels];
    ring_[slot + 1] = interleaved[i * channels + 1];
  }
  write_frames_.store(write + taken, std::memory_order_release);
  if (taken < frames) dropped_frames_.fetch_add(frames - taken, std::memory_order_relaxed);
  if (taken > 0) started_.store(true, std::memory_order_relaxed);
}

void AudioOutput::fill(std::span<std::int16_t> out) {
  const std::size_t wanted = out.size() / channels;
  const std::size_t read = read_frames_.load(std::memory_order_relaxed);
  const std::size_t write = write_frames_.load(std::memory_order_acquire);
  const std::size_t taken = std::min(wanted, write - read);
  for (std::size_t i = 0; i < taken; ++i) {
    const std::size_t slot = ((read + i) & ring_mask_) * channels;
    out[i * channels] = ring_[slot];
    out[i * channels + 1] = ring_[slot + 1];
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(taken * channels), out.end(), std::int16_t{0});
  read_frames_.store(read + taken, std::memory_order_release);
  if (taken < wanted && started_.load(std::memory_order_relaxed)) underruns_.fetch_add(1, std::memory_order_relaxed);
}

void AudioOutput::callback(void* self, std::uint8_t* stream, int length_bytes) {
  auto* out = static_cast<AudioOutput*>(self);
  // SDL hands a byte buffer aligned for its sample format.
  std::span<std::int16_t> samples(reinterpret_cast<std::int16_t*>(stream),
                                  static_cast<std::size_t>(length_bytes) / sizeof(std::int16_t));
  out->fill(samples);
}

}  // namespace host
