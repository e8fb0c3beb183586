// --record FILE: the display's pictures at its own rate (one video frame per retrace,
// 70.086 a second) and the card's sound, in sync, encoded by ffmpeg. The pictures go to
// an ffmpeg child process through a pipe as raw RGB frames, written by a thread of
// their own so encoding runs beside the machine; the sound, resampled from the card's
// rate (which changes with its number of active voices) to one fixed rate, goes to a
// side file, and a second ffmpeg run puts both into FILE at the end. (Feeding ffmpeg the
// sound through a second pipe deadlocks: it reads its inputs one at a time while it
// starts, and the machine makes sound and pictures together.) Without a card the sound
// track is silence. The side files and the result live in a folder the caller gives,
// so a long output name never makes a longer side-file name, and the caller renames
// the result onto its name once all went well.
//
// An encoder that stops reading never holds the run: a picture waits for it at most
// `stall_limit_ms`, and not at all once the run is being stopped; after that the
// recording has failed, and finishing it ends the encoder.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "host/card_rate_converter.h"
#include "host/picture.h"
#include "pc/audio_sink.h"
#include "pc/vga/vga.h"

namespace host {

class Recorder final : public pc::AudioSink {
 public:
  static constexpr std::uint32_t video_width = 960;  // 4:3, a sharp scale of either mode
  static constexpr std::uint32_t video_height = 720;
  static constexpr std::uint32_t audio_rate_hz = 44100;

  // The longest an encoder may take nothing before the recording is given up.
  static constexpr int stall_limit_ms = 5000;
  // Once the run is being stopped, waits for the encoder are this much shorter.
  static constexpr int stopping_limit_ms = 1000;
  // How long the recording holds the program's last screen after it ended.
  static constexpr double last_screen_seconds = 3;

  // `expected_seconds` (0: unknown) is the length the progress counts towards.
  Recorder(std::string path, bool sound_source, bool show_progress, double expected_seconds = 0);
  ~Recorder() override;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Why `path` cannot be recorded to (a name without a container ffmpeg is known to make
  // here); empty when it can.
  static std::string container_error(const std::string& path);
  // While this is true, the run is being stopped: no long waits for the encoder.
  void give_up_when(std::function<bool()> stopping) { stopping_ = std::move(stopping); }
  // Starts ffmpeg with its side files in `work_folder`; empty on success, else the reason.
  std::string start(const std::filesystem::path& work_folder);
  // Every retrace's picture, `frame` counted from power-on.
  void picture(std::uint64_t frame, const pc::VgaPicture& picture);
  void audio(pc::TimePs at_ps, std::span<const std::int16_t> interleaved, double rate_hz) override;
  // After the program ended: its last screen, held for `seconds` in silence, so the
  // recording ends on what the user would have been left looking at.
  void hold_last_screen(const pc::VgaPicture& picture, double seconds);
  // Pads the sound to the video's length, closes the pipes and waits for ffmpeg; empty
  // on success, else the reason.
  std::string finish();
  // Ends ffmpeg at once and removes the side files: nothing of the recording is kept.
  void abandon();

  std::uint64_t frames_written() const { return frames_; }
  // Where finish() left the recording (in the work folder).
  const std::filesystem::path& result_path() const { return result_path_; }
  // The encoder stopped taking pictures (or the side file could not be written).
  bool failed() const { return video_.failed() || audio_failed_; }
  std::string failure() const;

 private:
  class Pipe {
   public:
    explicit Pipe(std::size_t max_queued) : max_queued_(max_queued) {}
    void start(int fd, const std::function<bool()>* stopping);
    void push(std::vector<std::uint8_t> bytes);
    // Flushes what is queued and closes the descriptor.
    void close();
    bool failed() const {
      std::lock_guard lock(mutex_);
      return failed_;
    }

   private:
    void run();
    void give_up();
    int limit_ms() const;
    int fd_ = -1;
    const std::function<bool()>* stopping_ = nullptr;
    std::size_t max_queued_;
    mutable std::mutex mutex_;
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

  std::function<bool()> stopping_;
  std::string path_;
  std::filesystem::path result_path_;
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
  // Output sample n is at n / audio_rate_hz seconds of virtual time.
  std::int64_t audio_samples_ = 0;
  // The card's output converted a stretch (frames at one rate) at a time: converted
  // frame k of a stretch is output sample stretch_start_sample_ + k.
  void place_converted();
  CardRateConverter converter_;
  std::vector<std::int16_t> converted_;
  double stretch_rate_hz_ = 0;  // 0: no stretch yet
  std::int64_t stretch_start_sample_ = 0;
  std::int64_t stretch_frames_ = 0;
  std::vector<std::uint8_t> audio_block_;
  bool finished_ = false;
};

}  // namespace host
