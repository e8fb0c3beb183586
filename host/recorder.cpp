#include "host/recorder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/stop_signals.h"

extern char** environ;

namespace host {

namespace {

constexpr std::size_t audio_block_bytes = 16 * 1024;
constexpr std::uint64_t progress_every_frames = 70;
constexpr double progress_line_every_seconds = 10;  // into a file, where lines add up

// Output samples in the first `frames` video frames, without overflow for any run.
std::int64_t samples_for_frames(std::uint64_t frames) {
  // In 64 bits the product would overflow after about 14,600 frames, some three and a half
  // minutes.
  return static_cast<std::int64_t>(static_cast<pc::Int128>(frames) * Recorder::audio_rate_hz * pc::Vga::frame_ps /
                                   pc::ps_per_second);
}

// The dot is kept, so "Demo.MP4" gives ".mp4". The cast matters because tolower is undefined for
// negative char values.
std::string lower_extension(const std::string& path) {
  std::string e = std::filesystem::path(path).extension().string();
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

}  // namespace

void Recorder::Pipe::start(int fd, const std::function<bool()>* stopping) {
  fd_ = fd;
  stopping_ = stopping;
  // Written without blocking, so a writer waiting on an encoder that reads nothing can
  // still give up.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  thread_ = std::thread([this] { run(); });
}

// Runs the stop predicate on both the writer thread and the pushing thread, so it must stand being
// called from either.
int Recorder::Pipe::limit_ms() const {
  return stopping_ && *stopping_ && (*stopping_)() ? stopping_limit_ms : stall_limit_ms;
}

// Takes the mutex itself, so it must not be called with it held; push() repeats these steps for
// that reason.
void Recorder::Pipe::give_up() {
  std::lock_guard lock(mutex_);
  failed_ = true;
  queue_.clear();
  changed_.notify_all();
}

void Recorder::Pipe::push(std::vector<std::uint8_t> bytes) {
  std::unique_lock lock(mutex_);
  // Bounded, so a slow encoder slows the machine instead of filling memory; a stalled
  // one fails the recording rather than holding the run for ever.
  auto waited = std::chrono::milliseconds(0);
  constexpr auto slice = std::chrono::milliseconds(50);
  while (!failed_ && queue_.size() >= max_queued_) {
    if (changed_.wait_for(lock, slice) == std::cv_status::no_timeout) {
      // A wake-up counts as progress by the writer and restarts the limit.
      waited = {};
      continue;
    }
    waited += slice;
    // The predicate is the caller's code and is not run under the mutex.
    lock.unlock();
    const int limit = limit_ms();
    lock.lock();
    if (waited.count() >= limit) {
      failed_ = true;
      queue_.clear();
      changed_.notify_all();
    }
  }
  // After a failure frames are dropped silently; failed() is how the caller learns of it.
  if (failed_) return;
  queue_.push_back(std::move(bytes));
  changed_.notify_all();
}

void Recorder::Pipe::run() {
  for (;;) {
    std::vector<std::uint8_t> bytes;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return closing_ || !queue_.empty() || failed_; });
      // Closing alone does not end the loop: queued frames are still written first. A failure ends
      // it at once.
      if (queue_.empty() || failed_) return;
      bytes = std::move(queue_.front());
      queue_.pop_front();
      changed_.notify_all();
    }
    std::size_t done = 0;
    int idle_ms = 0;
    constexpr int slice_ms = 50;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        idle_ms = 0;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        // Only a poll that times out counts as idle time, and any byte taken resets it, so a slow
        // encoder is tolerated and a stalled one is not.
        if (::poll(&p, 1, slice_ms) == 0) idle_ms += slice_ms;
        if (idle_ms < limit_ms() && !failed()) continue;
      }
      // Reached when the limit has passed, when the pipe has failed already, or on any other write
      // error, such as a reader that has gone.
      give_up();
      return;
    }
  }
}

void Recorder::Pipe::close() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    changed_.notify_all();
  }
  // The writer must be done before its descriptor is closed. Closing it then gives ffmpeg the end
  // of its input.
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Recorder::Recorder(std::string path, bool sound_source, bool show_progress, double expected_seconds)
    : path_(std::move(path)),
      sound_source_(sound_source),
      show_progress_(show_progress),
      progress_on_terminal_(::isatty(STDERR_FILENO) == 1),
      expected_seconds_(expected_seconds),
      canvas_(static_cast<std::size_t>(video_width) * video_height * 3, 0) {}

Recorder::~Recorder() {
  // Also joins the writer thread, which must not be running when its Pipe is destroyed.
  if (pid_ > 0 && !finished_) finish();
  // Still open only if start() failed after creating it.
  if (audio_file_) {
    std::fclose(audio_file_);
    std::remove(audio_path_.c_str());
  }
}

namespace {

// Runs ffmpeg with `args`; `stdin_fd` (or /dev/null) becomes its standard input. Its
// standard output goes to our standard error: our standard output belongs to the
// program. It runs in a process group of its own, so the terminal's Ctrl-C or hang-up,
// which go to the whole foreground group, reach only us: we end its streams and it
// finishes the file. A second stop ends it at once (stop_signals.h).
std::string spawn_ffmpeg(std::vector<std::string> args, int stdin_fd, pid_t& pid) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  const int rc = posix_spawnp(&pid, "ffmpeg", &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::string("cannot start ffmpeg (install the ffmpeg package): ") + std::strerror(rc);
  track_child(pid);
  return {};
}

std::string wait_ffmpeg(pid_t pid) {
  // Waited for without reaping first: until it is reaped its id cannot be reused, so a
  // second stop arriving meanwhile can never end another process.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  untrack_child(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return "ffmpeg not found (install the ffmpeg package)";
  if (WIFEXITED(status)) return "ffmpeg failed with exit code " + std::to_string(WEXITSTATUS(status));
  return "ffmpeg ended abnormally";
}

bool copies_h264(const std::string& ext) { return ext == ".mp4" || ext == ".mkv" || ext == ".mov" || ext == ".m4v"; }

}  // namespace

std::string Recorder::container_error(const std::string& path) {
  const std::string ext = lower_extension(path);
  for (const char* known : {".mp4", ".mkv", ".mov", ".m4v", ".webm", ".avi"})
    if (ext == known) return {};
  return "give a name ending in .mp4, .mkv, .mov, .m4v, .webm or .avi (the container is chosen by it)";
}

std::string Recorder::failure() const {
  if (audio_failed_) return audio_path_ + ": cannot write the sound";
  return "ffmpeg stopped reading the pictures";
}

std::string Recorder::start(const std::filesystem::path& work_folder) {
  video_path_ = (work_folder / "video.mkv").string();
  audio_path_ = (work_folder / "audio.raw").string();
  result_path_ = work_folder / ("record" + lower_extension(path_));
  audio_file_ = std::fopen(audio_path_.c_str(), "wb");
  if (!audio_file_) return audio_path_ + ": " + std::strerror(errno);

  int fds[2];
  // Close-on-exec keeps the write end out of ffmpeg, which would otherwise hold its own input open
  // and never see it end.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
  char size[32], rate[64];
  std::snprintf(size, sizeof size, "%ux%u", video_width, video_height);
  // Given as an exact fraction, so the video does not drift from the sound over a long run.
  std::snprintf(rate, sizeof rate, "%" PRId64 "/%" PRId64, pc::ps_per_second, pc::Vga::frame_ps);
  pid_t pid = 0;
  const std::string error = spawn_ffmpeg({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo",
                                          "-pix_fmt", "rgb24", "-s", size, "-framerate", rate, "-i", "pipe:0",
                                          "-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-pix_fmt",
                                          "yuv420p", video_path_},
                                         fds[0], pid);
  ::close(fds[0]);
  if (!error.empty()) {
    ::close(fds[1]);
    return error;
  }
  pid_ = pid;
  // The pipe keeps a pointer to the member, not a copy of the predicate.
  video_.start(fds[1], &stopping_);
  return {};
}

void Recorder::picture(std::uint64_t frame, const pc::VgaPicture& picture) {
  if (pid_ <= 0 || finished_) return;
  scaler_.scale(picture.width, picture.height, picture.rgb, video_width, video_height, canvas_);
  // One video frame per retrace; should retraces ever be skipped, the picture repeats.
  while (frames_ <= frame) write_video_frame();
  // Without a card the track is silence; with one, sound that has not arrived within
  // a quarter second of the picture is taken as silence, so ffmpeg, which needs both
  // streams to move on, is never left waiting. Late sound is then dropped, not shifted.
  const std::int64_t video_samples = samples_for_frames(frames_);
  // For example, after 70 frames the video stands at about sample 44,046. Sound that has reached
  // 30,000 is more than 11,025 behind, so it is padded to about 33,021.
  if (!sound_source_)
    pad_audio_to(video_samples);
  else if (video_samples - audio_samples_ > audio_rate_hz / 4)
    pad_audio_to(video_samples - audio_rate_hz / 4);
  if (frames_ % progress_every_frames == 0) report_progress(false);
}

void Recorder::report_progress(bool last) {
  if (!show_progress_) return;
  const double seconds = static_cast<double>(frames_) * static_cast<double>(pc::Vga::frame_ps) / 1e12;
  // Into a file a line appears once 10 more seconds are recorded, and the last one is always
  // printed.
  if (!progress_on_terminal_ && !last && seconds < reported_seconds_ + progress_line_every_seconds) return;
  reported_seconds_ = seconds;
  char line[96];
  if (expected_seconds_ > 0)
    std::snprintf(line, sizeof line, "record: %.0f of %.0f s", seconds, expected_seconds_);
  else
    std::snprintf(line, sizeof line, "record: %.0f s of video", seconds);
  // On a terminal the one line is drawn again in place; a file gets whole lines.
  if (progress_on_terminal_)
    std::fprintf(stderr, "\r%s\033[K%s", line, last ? "\n" : "");
  else
    std::fprintf(stderr, "%s\n", line);
  std::fflush(stderr);
}

void Recorder::hold_last_screen(const pc::VgaPicture& picture, double seconds) {
  if (pid_ <= 0 || finished_) return;
  scaler_.scale(picture.width, picture.height, picture.rgb, video_width, video_height, canvas_);
  // 3 seconds at 70.086 frames a second round to 210 frames.
  const auto frames = static_cast<std::uint64_t>(std::llround(seconds * 1e12 / static_cast<double>(pc::Vga::frame_ps)));
  // From here the recording's length is known.
  expected_seconds_ = static_cast<double>(frames_ + frames) * static_cast<double>(pc::Vga::frame_ps) / 1e12;
  for (std::uint64_t i = 0; i < frames; ++i) {
    write_video_frame();
    if (frames_ % progress_every_frames == 0) report_progress(false);
  }
  // Whatever the card still had to say arrived before the program ended.
  pad_audio_to(samples_for_frames(frames_));
}

void Recorder::write_video_frame() {
  // Pushes a copy; the canvas stays as it is for repeated frames.
  video_.push(canvas_);
  ++frames_;
}

void Recorder::emit_audio(std::int16_t left, std::int16_t right) {
  // Low byte first, as the s16le input of the second run expects: -2 is stored as FE FF.
  for (std::int16_t v : {left, right}) {
    const auto u = static_cast<std::uint16_t>(v);
    audio_block_.push_back(static_cast<std::uint8_t>(u & 0xFF));
    audio_block_.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  ++audio_samples_;
  if (audio_block_.size() >= audio_block_bytes) flush_audio();
}

void Recorder::flush_audio() {
  if (audio_block_.empty()) return;
  if (!audio_failed_ && std::fwrite(audio_block_.data(), 1, audio_block_.size(), audio_file_) != audio_block_.size())
    audio_failed_ = true;
  // Cleared even after a failed write, so the block cannot grow and the sample count goes on.
  audio_block_.clear();
}

// Does nothing but flush when the sound is already that far.
void Recorder::pad_audio_to(std::int64_t samples) {
  while (audio_samples_ < samples) emit_audio(0, 0);
  flush_audio();
}

void Recorder::place_converted() {
  const std::size_t count = converted_.size() / 2;
  for (std::size_t i = 0; i < count; ++i) {
    // The index advances for dropped frames too, so those after them keep their places. With a
    // stretch starting at 1000 and sound already at 1010, frames 0 to 9 are dropped and frame 10
    // is the first one written.
    const std::int64_t at = stretch_start_sample_ + stretch_frames_++;
    if (at < audio_samples_) continue;  // late: its time has been taken as silence
    pad_audio_to(at);
    emit_audio(converted_[i * 2], converted_[i * 2 + 1]);
  }
  converted_.clear();
}

void Recorder::audio(pc::TimePs at_ps, std::span<const std::int16_t> interleaved, double rate_hz) {
  if (pid_ <= 0 || finished_ || rate_hz <= 0) return;
  if (rate_hz != stretch_rate_hz_) {
    // The stretch before ends (its tail in its own place); the new one starts where its
    // first frame sounds.
    converter_.finish(converted_);
    place_converted();
    stretch_rate_hz_ = rate_hz;
    // A stretch starting at 2 s begins at sample 88,200. Later calls at the same rate are placed
    // by counting frames, not by their `at_ps`.
    stretch_start_sample_ =
        static_cast<std::int64_t>(static_cast<pc::Int128>(at_ps) * audio_rate_hz / pc::ps_per_second);
    stretch_frames_ = 0;
  }
  converter_.convert(interleaved, rate_hz, converted_);
  place_converted();
  flush_audio();
}

void Recorder::abandon() {
  if (pid_ <= 0 || finished_) return;
  finished_ = true;
  ::kill(pid_, SIGKILL);
  video_.close();
  wait_ffmpeg(pid_);
  pid_ = -1;
  std::fclose(audio_file_);
  audio_file_ = nullptr;
  std::remove(video_path_.c_str());
  std::remove(audio_path_.c_str());
}

std::string Recorder::finish() {
  if (pid_ <= 0 || finished_) return {};
  // Set first, so later pictures and sound are ignored and a second call returns empty at once.
  finished_ = true;
  converter_.finish(converted_);
  place_converted();
  pad_audio_to(samples_for_frames(frames_));
  video_.close();
  report_progress(true);
  // An encoder that stopped reading may never end by itself: it is ended.
  if (video_.failed()) ::kill(pid_, SIGKILL);
  std::string error = wait_ffmpeg(pid_);
  pid_ = -1;
  // Closing writes out what is still buffered, which the second run has to read, and may be where
  // a full disk first shows.
  if (std::fclose(audio_file_) != 0) audio_failed_ = true;
  audio_file_ = nullptr;
  // Replaces the "ended abnormally" that the kill above causes.
  if (video_.failed()) error = "ffmpeg stopped reading the pictures";
  if (error.empty() && audio_failed_) error = audio_path_ + ": cannot write the sound";
  if (error.empty()) {
    char audio_rate[16];
    std::snprintf(audio_rate, sizeof audio_rate, "%u", audio_rate_hz);
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                     "-i", video_path_, "-f", "s16le", "-ar", audio_rate, "-ac", "2",
                                     "-i", audio_path_, "-map", "0:v", "-map", "1:a"};
    // These containers take the encoded video as it is; for the others ffmpeg picks its own codecs
    // and encodes again.
    if (copies_h264(lower_extension(path_)))
      for (const char* a : {"-c:v", "copy", "-c:a", "aac", "-b:a", "192k"}) args.emplace_back(a);
    args.push_back(result_path_.string());
    pid_t pid = 0;
    error = spawn_ffmpeg(args, -1, pid);
    if (error.empty()) error = wait_ffmpeg(pid);
  }
  // The side files go whether or not the join worked; a result stays at result_path_.
  std::remove(video_path_.c_str());
  std::remove(audio_path_.c_str());
  return error;
}

}  // namespace host
