// Realtime sound: the card's output on the host's audio device through SDL2.
//
// The guest thread hands frames in (this is one of the machine's audio sinks); they are
// resampled to the device's rate with libsamplerate on that same thread and put into a
// lock-free single-producer ring. (SDL 2.26's own audio stream was tried first: fed in
// the card's block sizes it loses a few frames per block, which is heard as clicks and
// a pitch about 0.3 to 2 % sharp.) The device callback only copies out of the
// ring. The ring is kept short (see `max_latency_ms`), so what is heard is never more
// than that behind the picture; when the guest runs ahead the newest frames are
// dropped, when it falls behind the callback plays silence and counts an underrun.
//
// To play a machine: construct one before the run, `machine.add_audio_sink(&output)`,
// run in realtime mode (the machine then hands the card's output on every 5 ms even
// while the program writes no register). Without an audio device the machine runs on
// silently, after one line on the error stream. The same pipeline without any device (`Device::none`) lets tests play
// the part of the callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "pc/audio_sink.h"

typedef struct SRC_STATE_tag SRC_STATE;

namespace host {

class AudioOutput final : public pc::AudioSink {
 public:
  enum class Device : std::uint8_t { open_default, none };
  struct Settings {
    Device device = Device::open_default;
    int rate_hz = 48000;             // asked for; the device may choose another
    int device_buffer_frames = 512;  // one callback's worth: about 11 ms at 48 kHz
  };
  // Device buffer plus ring stay under this.
  static constexpr int max_latency_ms = 50;

  AudioOutput(Settings settings, std::ostream& errors, const std::string& program_name);
  ~AudioOutput() override;
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  bool has_device() const { return device_ != 0; }
  // The rate frames leave the ring at: the device's, or the asked-for one without a device.
  int device_rate_hz() const { return device_rate_hz_; }
  int device_buffer_frames() const { return device_buffer_frames_; }
  // Frames the ring may hold at most, so that ring plus device buffer stay under
  // max_latency_ms.
  std::size_t ring_limit_frames() const { return ring_limit_frames_; }
  std::size_t buffered_frames() const;
  // Callbacks that found fewer frames than they needed, once sound had started.
  std::uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
  // Frames that found the ring full.
  std::uint64_t dropped_frames() const { return dropped_frames_.load(std::memory_order_relaxed); }

  // Guest thread.
  void audio(pc::TimePs at_ps, std::span<const std::int16_t> interleaved, double rate_hz) override;

  // The device callback's work: `out` (interleaved stereo) filled from the ring, the
  // rest with silence. Only for the audio thread, or for tests with Device::none.
  void fill(std::span<std::int16_t> out);

 private:
  static void callback(void* self, std::uint8_t* stream, int length_bytes);
  void start_stream(double rate_hz);
  void drain_stream();
  void resample(std::span<const float> interleaved, bool end_of_input);
  void push(std::span<const std::int16_t> interleaved);

  std::uint32_t device_ = 0;
  bool running_ = false;  // frames go through the pipeline (a device, or none on purpose)
  bool sdl_audio_started_ = false;
  int device_rate_hz_ = 0;
  int device_buffer_frames_ = 0;
  SRC_STATE* resampler_ = nullptr;
  double stream_rate_hz_ = 0;  // the card rate the resampler runs at; 0: none yet
  std::vector<float> in_;
  std::vector<float> out_;
  std::vector<std::int16_t> converted_;

  // Single producer (guest), single consumer (callback); indices count frames.
  std::vector<std::int16_t> ring_;
  std::size_t ring_mask_ = 0;
  std::size_t ring_limit_frames_ = 0;
  std::atomic<std::size_t> write_frames_{0};
  std::atomic<std::size_t> read_frames_{0};
  std::atomic<bool> started_{false};
  std::atomic<std::uint64_t> underruns_{0};
  std::atomic<std::uint64_t> dropped_frames_{0};
};

}  // namespace host
