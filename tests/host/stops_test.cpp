// A run stopped by the user, as a terminal stops it: the signal goes to the whole
// foreground process group, the encoder's process included. Every output is then
// finished and kept (exit 130); a second stop abandons them at once; the scroller,
// however long it has run, ends at once; and what a killed run left behind is cleared
// by the next run, never what a live one is writing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/executable.h"
#include "tests/support/wav_file.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::entries_of;
using testing_support::read_file;
using testing_support::StartedExecutable;
using testing_support::TempDir;

bool says(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool have_ffmpeg() { return std::system("ffmpeg -hide_banner -loglevel error -version >/dev/null 2>&1") == 0; }

fs::path song_dir() { return testing_support::executable_path("MOLK20.S3M").parent_path(); }

// What a command printed on stdout.
std::string output_of(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Waits (at most `limit`) until `dir` holds an entry whose name starts with `prefix` and
// that holds at least `bytes` (a folder: in its file `inner`).
bool wait_for_entry(const fs::path& dir, const std::string& prefix, const std::string& inner = {},
                    std::uintmax_t bytes = 0, std::chrono::milliseconds limit = 30s) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < give_up) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      if (!e.path().filename().string().starts_with(prefix)) continue;
      if (inner.empty() && bytes == 0) return true;
      const std::uintmax_t size = fs::file_size(inner.empty() ? e.path() : e.path() / inner, ec);
      if (!ec && size > 0 && size >= bytes) return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Two seconds of the WAV's 16-bit stereo at 44.1 kHz: the run has gone that far.
constexpr std::uintmax_t two_seconds_of_wav = 2 * 44100 * 4;

// Why a recording cannot be made here; empty when it can.
std::string recording_unavailable() {
  if (!have_ffmpeg()) return "no ffmpeg";
  if (!fs::exists(song_dir() / "MOLK20.S3M")) return "no song built";
  return {};
}

// A recording with a WAV beside it, started as a shell starts a job (its own group), and
// waited for until it has gone two seconds.
std::unique_ptr<StartedExecutable> recording_two_seconds_in(const TempDir& dir) {
  auto run = std::make_unique<StartedExecutable>(
      "intro",
      std::vector<std::string>{"--headless", "--dir", song_dir().string(), "--max-seconds", "600", "--record",
                               (dir / "o.mp4").string(), "--wav", (dir / "o.wav").string()},
      std::map<std::string, std::string>{{"ULTRASND", "240,3,3,5,5"}, {"PATH", "/usr/bin:/bin"}}, false, true);
  EXPECT_TRUE(wait_for_entry(dir.path(), ".molk20-work-", "video.mkv") &&
              wait_for_entry(dir.path(), ".molk20-out-", {}, two_seconds_of_wav))
      << "the recording never got two seconds in";
  return run;
}

class StopDuringRecording : public testing::TestWithParam<int> {};

// Given a recording with a WAV under way, when the signal a terminal sends (Ctrl-C, a
// hang-up, Ctrl-\) reaches the whole process group, then the run ends with 130 and both
// files are whole under their names: a video that plays to the end and lasts as long as
// the run had gone, and a WAV whose header counts every byte it holds.
TEST_P(StopDuringRecording, KeepsEveryOutputWhole) {
  if (const std::string why = recording_unavailable(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  auto run = recording_two_seconds_in(dir);
  ::kill(-run->pid(), GetParam());
  const auto r = run->wait_at_most(60s);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 130) << r.standard_error;
  EXPECT_TRUE(says(r.standard_error, "stopped; finishing the outputs")) << r.standard_error;
  EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{"o.mp4", "o.wav"})) << r.standard_error;

  const std::string wav = read_file(dir / "o.wav");
  ASSERT_GT(wav.size(), 44u);
  const auto riff_bytes = static_cast<std::uint32_t>(static_cast<unsigned char>(wav[4]) |
                                                     static_cast<unsigned char>(wav[5]) << 8 |
                                                     static_cast<unsigned char>(wav[6]) << 16 |
                                                     static_cast<unsigned char>(wav[7]) << 24);
  EXPECT_EQ(riff_bytes + 8u, wav.size());
  const auto sound = testing_support::read_wav(dir / "o.wav");
  ASSERT_GT(sound.rate_hz, 0);
  const double wav_seconds = static_cast<double>(sound.frames()) / sound.rate_hz;
  EXPECT_GT(wav_seconds, 1.0);

  const std::string mp4 = (dir / "o.mp4").string();
  const double video_seconds =
      std::atof(output_of("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + mp4 + "'").c_str());
  EXPECT_NEAR(video_seconds, wav_seconds, 0.1);
  // Decoded to the end without a complaint.
  EXPECT_EQ(output_of("ffmpeg -v error -nostdin -i '" + mp4 + "' -f null - 2>&1; echo $?"), "0\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, StopDuringRecording, testing::Values(SIGINT, SIGHUP, SIGQUIT),
                         [](const testing::TestParamInfo<int>& p) {
                           return std::string(p.param == SIGINT ? "SIGINT" : p.param == SIGHUP ? "SIGHUP" : "SIGQUIT");
                         });

// Given a stopped recording being finished, when a second Ctrl-C comes, then the run
// ends at once with 130 and a line saying so, and nothing is left of any output.
TEST(Stops, ASecondStopAbandonsTheOutputsAtOnceAndSaysSo) {
  if (const std::string why = recording_unavailable(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  auto run = recording_two_seconds_in(dir);
  ::kill(-run->pid(), SIGINT);
  std::this_thread::sleep_for(50ms);
  const auto second = std::chrono::steady_clock::now();
  ::kill(-run->pid(), SIGINT);
  const auto r = run->wait_at_most(30s);
  EXPECT_LT(std::chrono::steady_clock::now() - second, 5s);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 130) << r.standard_error;
  EXPECT_TRUE(says(r.standard_error, "intro: stopped again: the outputs are abandoned, none is kept\n"))
      << r.standard_error;
  EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{});
}

// Given the scroller run headless without --max-seconds, then it says how such a run
// ends; stopped after more than 20 s of virtual time, it ends within 0.2 s.
TEST(Stops, AdscrollStopsAtOnceHoweverLongItHasRun) {
  // How long 20 s of virtual time take here, fast: well under a second. (A trace would
  // tell the virtual time at the stop, but it changes what the machine does.)
  const auto timing = std::chrono::steady_clock::now();
  ASSERT_EQ(testing_support::run_executable("adscroll", {"--headless", "--max-seconds", "20"}).exit_code, 124);
  const auto twenty_seconds = std::chrono::steady_clock::now() - timing;

  // Without --max-seconds of any kind: what is tested is the run that has none. The wall
  // limit and the signal bound it.
  StartedExecutable run("adscroll", {"--headless"}, {}, false, true, testing_support::default_wall_limit_seconds,
                        false);
  std::this_thread::sleep_for(2 * twenty_seconds + 200ms);
  const auto stop = std::chrono::steady_clock::now();
  ::kill(-run.pid(), SIGINT);
  const auto r = run.wait_at_most(30s);
  const auto took = std::chrono::steady_clock::now() - stop;
  EXPECT_EQ(r.exit_code, 130) << r.standard_error;
  EXPECT_LT(took, 200ms);
  EXPECT_TRUE(says(r.standard_error, "runs until Esc is pressed: give --keys 5:01")) << r.standard_error;
  EXPECT_TRUE(says(r.standard_error, "--max-seconds")) << r.standard_error;
  EXPECT_EQ(std::count(r.standard_error.begin(), r.standard_error.end(), '\n'), 1) << r.standard_error;
}

// Given the temporaries of a run that was killed (a staged file and a staged frame
// folder), then the next run writing into that folder removes them; a temporary whose
// process still runs, or that its writer still holds locked, stays.
TEST(Stops, AKilledRunsTemporariesAreRemovedByTheNextRunAndNoLiveOnes) {
  TempDir dir;
  const std::string d = dir.path().string();
  StartedExecutable killed(
      "adscroll", {"--headless", "--max-seconds", "600", "--trace", d + "/t.txt", "--dump-frames", d + "/frames"}, {},
      false, true);
  ASSERT_TRUE(wait_for_entry(dir.path(), ".molk20-frames-"));
  ASSERT_TRUE(wait_for_entry(dir.path(), ".molk20-out-"));
  ::kill(killed.pid(), SIGKILL);
  const int killed_pid = killed.pid();
  EXPECT_EQ(killed.wait_at_most(10s).exit_code, 128 + SIGKILL);
  const std::vector<std::string> left = entries_of(dir.path());
  ASSERT_EQ(left.size(), 2u) << "a staged file and a staged folder";

  // This test's own process is alive; the killed run's id is free, but the lock is held.
  const std::string live = ".molk20-out-" + std::to_string(::getpid()) + "-abcdef";
  const std::string locked = ".molk20-out-" + std::to_string(killed_pid) + "-ghijkl";
  dir.write_file(live, "live");
  dir.write_file(locked, "locked");
  const int lock_fd = ::open((dir / locked).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(lock_fd, LOCK_EX | LOCK_NB), 0);

  StartedExecutable next("adscroll", {"--headless", "--max-seconds", "0.2", "--trace", d + "/t.txt"});
  const auto r = next.wait_at_most(30s);
  ::close(lock_fd);
  EXPECT_EQ(r.exit_code, 124) << r.standard_error;
  std::vector<std::string> expected = {live, locked, "t.txt"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries_of(dir.path()), expected);
}

}  // namespace
