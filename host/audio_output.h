// Realtime sound: the card's output on the host's audio device through SDL2.
//
// The guest thread hands frames in (this is one of the machine's audio sinks); they are
// resampled to the device's rate (LiveResampler) on that same thread and put into a
// lock-free single-producer ring. (SDL 2.26's own audio stream was tried first: fed in
// the card's block sizes it loses a few frames per block, which is heard as clicks and
// a pitch about 0.3 to 2 % sharp.) The device callback only copies out of the
// ring. The ring is kept short (see `max_latency_ms`), so what is heard is never more
// than that behind the picture; when the guest runs ahead the newest frames are
// dropped, when it falls behind the callback plays silence and counts an underrun.
//
// The device's clock and the wall clock the machine is paced by differ by a little, so
// left alone the ring would slowly fill or empty. The resampler's ratio is steered by at
// most `max_ratio_adjust` from the ring's smoothed fill level, as emulators do: within a
// band around the target nothing changes (a pure tone keeps its exact pitch); beyond it
// the ratio leans back towards the target. Playback starts, and starts again after an
// underrun, only once the ring holds its target fill, so one late block is one underrun
// and not a string of them.
//
// To play a machine: construct one before the run, `machine.add_audio_sink(&output)`,
// run in realtime mode (the machine then hands the card's output on every 5 ms even
// while the program writes no register). Without an audio device the machine runs on
// silently, after one line on the error stream. The same pipeline without any device (`Device::none`) lets tests play
// the part of the callback.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "host/live_resampler.h"
#include "pc/audio_sink.h"


namespace host {

class AudioOutput final : public pc::AudioSink {
 public:
  enum class Device : std::uint8_t { open_default, none };
  struct Settings {
    Device device = Device::open_default;
    int rate_hz = 48000;             // asked for; the device may choose another
    int device_buffer_frames = 256;  // one callback's worth: about 5 ms at 48 kHz
    bool steer_rate = true;          // off: the ratio stays nominal whatever the fill
  };
  // Device buffer plus ring stay under this.
  static constexpr int max_latency_ms = 50;
  // The most the resampler's ratio is steered from its nominal value: 0.5 %, a shift
  // too small to hear, far more than two crystal clocks ever differ by.
  static constexpr double max_ratio_adjust = 0.005;

  AudioOutput(Settings settings, std::ostream& errors, const std::string& program_name);
  ~AudioOutput() override;
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  bool has_device() const { return device_ != 0; }
  // The rate frames leave the ring at: the device's, or the asked-for one without a device.
  int device_rate_hz() const { return device_rate_hz_; }
  // The rate the device has been seen to take frames at (its nominal rate until measured).
  double measured_device_rate_hz() const { return measured_rate_hz_.load(std::memory_order_relaxed); }
  int device_buffer_frames() const { return device_buffer_frames_; }
  // Frames the ring may hold at most, so that ring plus device buffer stay under
  // max_latency_ms.
  std::size_t ring_limit_frames() const { return ring_limit_frames_; }
  std::size_t buffered_frames() const;
  // The fill level playback starts at and the rate steering aims for.
  std::size_t target_fill_frames() const { return ring_limit_frames_ / 2; }
  // The steering now applied: the ratio is nominal times (1 + this).
  double ratio_adjust() const { return ratio_adjust_; }
  // Callbacks that found fewer frames than they needed, once sound had started.
  std::uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
  // Frames that found the ring full.
  std::uint64_t dropped_frames() const { return dropped_frames_.load(std::memory_order_relaxed); }
  // The most the ring held at a callback while sound played: with the device's buffer,
  // how far behind the guest the sound was heard at worst.
  std::size_t most_buffered_frames() const { return most_buffered_frames_.load(std::memory_order_relaxed); }
  double worst_latency_ms() const {
    return 1000.0 * static_cast<double>(most_buffered_frames() + static_cast<std::size_t>(device_buffer_frames_)) /
           device_rate_hz_;
  }

  // Guest thread: the program has ended, and what is left in the ring is its last sound;
  // the ring running dry after this is no underrun.
  void end_of_sound();
  // Guest thread.
  void audio(pc::TimePs at_ps, std::span<const std::int16_t> interleaved, double rate_hz) override;

  // The device callback's work: `out` (interleaved stereo) filled from the ring, the
  // rest with silence. Only for the audio thread, or for tests with Device::none.
  void fill(std::span<std::int16_t> out);
  // The whole callback at `now_ns` (steady clock): the device's rate measured, then
  // fill(). Tests with Device::none give a device clock of their own.
  void play(std::span<std::int16_t> out, std::int64_t now_ns);

 private:
  static void callback(void* self, std::uint8_t* stream, int length_bytes);
  void measure_rate(std::size_t frames, std::int64_t now_ns);
  double ratio() const;
  void start_stream(double rate_hz);
  void drain_stream();
  void resample(std::span<const std::int16_t> interleaved, bool end_of_input);
  void push(std::span<const std::int16_t> interleaved);
  void steer(std::size_t fill_frames);

  std::uint32_t device_ = 0;
  bool running_ = false;  // frames go through the pipeline (a device, or none on purpose)
  bool sdl_audio_started_ = false;
  int device_rate_hz_ = 0;
  int device_buffer_frames_ = 0;
  std::unique_ptr<LiveResampler> resampler_;
  std::vector<std::int16_t> resampled_;  // one block at the device rate
  double stream_rate_hz_ = 0;  // the card rate the resampler runs at; 0: none yet
  double smoothed_fill_frames_ = -1;  // < 0: no estimate yet
  double ratio_adjust_ = 0;

  // Single producer (guest), single consumer (callback); indices count frames.
  std::vector<std::int16_t> ring_;
  std::size_t ring_mask_ = 0;
  std::size_t ring_limit_frames_ = 0;
  std::atomic<std::size_t> write_frames_{0};
  std::atomic<std::size_t> read_frames_{0};
  std::atomic<bool> started_{false};
  std::atomic<bool> ended_{false};
  // The ring reached its target (or stopped growing) since the last underrun; set by
  // the callback, read by the guest, which steers only while sound is playing.
  std::atomic<bool> playing_{false};
  std::size_t available_at_last_fill_ = 0;  // callback side only
  // Callback side: the frames asked for so far, and marks of (callback time, frames
  // asked before it) a little apart over the last second or so, oldest first.
  struct RateMark {
    std::int64_t at_ns = 0;
    std::uint64_t frames = 0;
  };
  static constexpr std::size_t rate_marks = 9;
  std::array<RateMark, rate_marks> marks_{};
  std::size_t marks_taken_ = 0;  // of rate_marks; the ring's oldest at marks_taken_ % rate_marks once full
  std::uint64_t frames_asked_ = 0;
  std::atomic<double> measured_rate_hz_{0};
  bool steer_rate_ = true;
  std::atomic<std::uint64_t> underruns_{0};
  std::atomic<std::uint64_t> dropped_frames_{0};
  std::atomic<std::size_t> most_buffered_frames_{0};  // written by the callback only
};

}  // namespace host
