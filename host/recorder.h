// --record FILE: the display's pictures at its own rate (one video frame per retrace,
// 70.086 a second) and the card's sound, in sync, encoded by ffmpeg. The pictures go to
// an ffmpeg child process through a pipe as raw RGB frames, written by a thread of
// their own so encoding runs beside the machine; the sound, resampled from the card's
// rate (which changes with its number of active voices) to one fixed rate, goes to a
// side file, and a second ffmpeg run puts both into FILE at the end. (Feeding ffmpeg the
// sound through a second pipe deadlocks: it reads its inputs one at a time while it
// starts, and the machine makes sound and pictures together.) Without a card the sound
// track is silence.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "host/picture.h"
#include "pc/audio_sink.h"
#include "pc/vga/vga.h"

namespace host {

class Recorder final : public pc::AudioSink {
 public:
  static constexpr std::uint32_t video_width = 960;  // 4:3, a sharp scale of either mode
  static constexpr std::uint32_t video_height = 720;
  static constexpr std::uint32_t audio_rate_hz = 44100;

  // How long the recording holds the program's last screen after it ended.
  static constexpr double last_screen_seconds = 3;

  // `expected_seconds` (0: unknown) is the length the progress counts towards.
  Recorder(std::string path, bool sound_source, bool show_progress, double expected_seconds = 0);
  ~Recorder() override;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Starts ffmpeg; empty on success, else the reason.
  std::string start();
  // Every retrace's picture, `frame` counted from power-on.
  void picture(std::uint64_t frame, const pc::VgaPicture& picture);
  void audio(pc::TimePs at_ps, std::span<const std::int16_t> interleaved, double rate_hz) override;
  // After the program ended: its last screen, held for `seconds` in silence, so the
  // recording ends on what the user would have been left looking at.
  void hold_last_screen(const pc::VgaPicture& picture, double seconds);
  // Pads the sound to the video's length, closes the pipes and waits for ffmpeg; empty
  // on success, else the reason.
  std::string finish();

  std::uint64_t frames_written() const { return frames_; }

 private:
  class Pipe {
   public:
    explicit Pipe(std::size_t max_queued) : max_queued_(max_queued) {}
    void start(int fd);
    void push(std::vector<std::uint8_t> bytes);
    // Flushes what is queued and closes the descriptor.
    void close();
    bool failed() const { return failed_; }

   private:
    void run();
    int fd_ = -1;
    std::size_t max_queued_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<std::uint8_t>> queue_;
    bool closing_ = false;
    bool failed_ = false;
    std::thread thread_;
  };

  void write_video_frame();
  void report_progress(bool last);
  void pad_audio_to(std::int64_t samples);
  void emit_audio(std::int16_t left, std::int16_t right);
  void flush_audio();

  std::string path_;
  std::string video_path_;  // the pictures alone, encoded while the machine runs
  std::string audio_path_;  // raw 16-bit stereo
  bool sound_source_;
  bool show_progress_;
  bool progress_on_terminal_;  // one line redrawn; plain lines into a file
  double expected_seconds_;
  double reported_seconds_ = 0;
  int pid_ = -1;
  Pipe video_{8};
  std::FILE* audio_file_ = nullptr;
  bool audio_failed_ = false;
  SharpScaler scaler_;
  std::vector<std::uint8_t> canvas_;
  std::uint64_t frames_ = 0;
  // Resampling: output sample n is at n / audio_rate_hz seconds of virtual time.
  std::int64_t audio_samples_ = 0;
  bool have_previous_ = false;
  double previous_time_s_ = 0;
  std::int16_t previous_[2] = {0, 0};
  std::vector<std::uint8_t> audio_block_;
  bool finished_ = false;
};

}  // namespace host
