#include "host/audio_output.h"

#include "host/sdl_library.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace host {

namespace {
constexpr int channels = 2;
// Each guest block moves the fill estimate this far towards the level seen: with a block
// every 5 ms, about a tenth of a second of smoothing, enough to iron out the sawtooth
// of the device taking a whole buffer at once.
constexpr double fill_smoothing = 0.05;
// The device's measured rate is trusted once this much time has gone by (the callback's
// own jitter is then a few hundredths of a per cent of it) and within this share of
// its nominal rate.
constexpr std::int64_t rate_measure_min_ns = 100'000'000;
constexpr double rate_measure_max_off = 0.1;
// The rate is measured over the last second (marks this far apart), not since the
// start: a device's clock may wander, and an average over the whole run lags it more
// the longer the run, leaving the ring to take up the difference until it overflows.
// SDL's dummy device, say, sleeps a rounded 5 ms a buffer and wakes as late as the
// machine's load makes it, so its rate moves by tenths of a per cent from one second
// to the next.
constexpr std::int64_t rate_mark_spacing_ns = 125'000'000;

std::size_t next_power_of_two(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}
}  // namespace

AudioOutput::AudioOutput(Settings settings, std::ostream& errors, const std::string& program_name) {
  device_rate_hz_ = settings.rate_hz;
  device_buffer_frames_ = settings.device_buffer_frames;
  steer_rate_ = settings.steer_rate;
  std::string no_library;
  if (settings.device == Device::open_default && !sdl::load(no_library)) {
    errors << program_name << ": no audio device (" << no_library << "); running without sound\n";
  } else if (settings.device == Device::open_default) {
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
  // Leave a little under the bound for the frames the resampler holds back.
  const int ring_ms = std::max(max_latency_ms - device_ms - 5, 5);
  ring_limit_frames_ = static_cast<std::size_t>(device_rate_hz_) * static_cast<std::size_t>(ring_ms) / 1000;
  const std::size_t capacity = next_power_of_two(ring_limit_frames_ + 1);
  ring_.assign(capacity * channels, 0);
  ring_mask_ = capacity - 1;
  measured_rate_hz_.store(device_rate_hz_, std::memory_order_relaxed);
  running_ = device_ != 0 || settings.device == Device::none;
  if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
}

AudioOutput::~AudioOutput() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (sdl_audio_started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::size_t AudioOutput::buffered_frames() const {
  return write_frames_.load(std::memory_order_acquire) - read_frames_.load(std::memory_order_acquire);
}

void AudioOutput::start_stream(double rate_hz) {
  drain_stream();
  stream_rate_hz_ = rate_hz;
  resampler_ = std::make_unique<LiveResampler>(ratio());
}

// A stretch at one card rate ends: what the resampler holds goes out first.
void AudioOutput::drain_stream() {
  if (!resampler_ || stream_rate_hz_ == 0) return;
  resample({}, true);
}

void AudioOutput::resample(std::span<const std::int16_t> interleaved, bool end_of_input) {
  resampled_.clear();
  resampler_->process(interleaved, ratio(), end_of_input, resampled_);
  push(resampled_);
}

void AudioOutput::audio(pc::TimePs, std::span<const std::int16_t> interleaved, double rate_hz) {
  if (!running_) return;
  if (rate_hz != stream_rate_hz_) start_stream(rate_hz);
  if (!resampler_) return;
  const std::size_t before = buffered_frames();
  resample(interleaved, false);
  steer((before + buffered_frames()) / 2);
}

double AudioOutput::ratio() const { return measured_device_rate_hz() / stream_rate_hz_ * (1 + ratio_adjust_); }

void AudioOutput::steer(std::size_t fill_frames) {
  if (!steer_rate_) return;
  if (!playing_.load(std::memory_order_relaxed)) {
    // Filling up is not drift: the estimate starts afresh once sound plays.
    smoothed_fill_frames_ = -1;
    ratio_adjust_ = 0;
    return;
  }
  const auto fill = static_cast<double>(fill_frames);
  smoothed_fill_frames_ =
      smoothed_fill_frames_ < 0 ? fill : smoothed_fill_frames_ + fill_smoothing * (fill - smoothed_fill_frames_);
  // Within an eighth of the ring either side of the target nothing is steered: that
  // holds the sawtooth of a device buffer and a guest block. Full steering is reached an
  // eighth further out, well before the ring could run dry or full.
  const double target = static_cast<double>(target_fill_frames());
  const double band = static_cast<double>(ring_limit_frames_) / 8;
  const double off = smoothed_fill_frames_ - target;
  const double beyond = off > band ? off - band : off < -band ? off + band : 0.0;
  // Too full: fewer frames out per frame in, and the other way round.
  // The next block takes it up: src_process glides from the last ratio to a new one
  // across the block, so the steering itself never clicks.
  ratio_adjust_ = std::clamp(-max_ratio_adjust * beyond / band, -max_ratio_adjust, max_ratio_adjust);
}

void AudioOutput::end_of_sound() {
  drain_stream();
  stream_rate_hz_ = 0;
  ended_.store(true, std::memory_order_relaxed);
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
  const std::size_t available = write - read;
  if (!playing_.load(std::memory_order_relaxed)) {
    // Silence until the ring holds its target, so playback starts with room either side;
    // a sound that stopped growing short of it (a short one, the end of a run) plays as is.
    const bool growing = available > available_at_last_fill_;
    available_at_last_fill_ = available;
    if (available == 0 || (available < target_fill_frames() && growing)) {
      std::fill(out.begin(), out.end(), std::int16_t{0});
      return;
    }
    playing_.store(true, std::memory_order_relaxed);
  }
  if (available > most_buffered_frames_.load(std::memory_order_relaxed))
    most_buffered_frames_.store(available, std::memory_order_relaxed);
  const std::size_t taken = std::min(wanted, available);
  for (std::size_t i = 0; i < taken; ++i) {
    const std::size_t slot = ((read + i) & ring_mask_) * channels;
    out[i * channels] = ring_[slot];
    out[i * channels + 1] = ring_[slot + 1];
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(taken * channels), out.end(), std::int16_t{0});
  read_frames_.store(read + taken, std::memory_order_release);
  if (taken < wanted) {
    playing_.store(false, std::memory_order_relaxed);
    available_at_last_fill_ = 0;
    if (started_.load(std::memory_order_relaxed) && !ended_.load(std::memory_order_relaxed)) underruns_.fetch_add(1, std::memory_order_relaxed);
  }
}

void AudioOutput::measure_rate(std::size_t frames, std::int64_t now_ns) {
  // Frames asked for at a callback are paid for by the time until the next one, so a
  // mark pairs a callback's time with the frames asked before it.
  const RateMark now{now_ns, frames_asked_};
  frames_asked_ += frames;
  const std::size_t newest = (marks_taken_ + rate_marks - 1) % rate_marks;
  if (marks_taken_ == 0 || now_ns - marks_[newest].at_ns >= rate_mark_spacing_ns) {
    marks_[marks_taken_ % rate_marks] = now;
    ++marks_taken_;
  }
  const RateMark& oldest = marks_[marks_taken_ <= rate_marks ? 0 : marks_taken_ % rate_marks];
  const std::int64_t elapsed_ns = now_ns - oldest.at_ns;
  if (elapsed_ns < rate_measure_min_ns) return;
  const double rate = static_cast<double>(now.frames - oldest.frames) * 1e9 / static_cast<double>(elapsed_ns);
  const double nominal = device_rate_hz_;
  if (std::abs(rate / nominal - 1) <= rate_measure_max_off) measured_rate_hz_.store(rate, std::memory_order_relaxed);
}

void AudioOutput::play(std::span<std::int16_t> out, std::int64_t now_ns) {
  measure_rate(out.size() / channels, now_ns);
  fill(out);
}

void AudioOutput::callback(void* self, std::uint8_t* stream, int length_bytes) {
  auto* out = static_cast<AudioOutput*>(self);
  const std::int64_t now_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  // SDL hands a byte buffer aligned for its sample format.
  std::span<std::int16_t> samples(reinterpret_cast<std::int16_t*>(stream),
                                  static_cast<std::size_t>(length_bytes) / sizeof(std::int16_t));
  out->play(samples, now_ns);
}

}  // namespace host
