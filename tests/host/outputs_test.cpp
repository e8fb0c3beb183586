// The run's outputs as a user meets them: a bad target refused before anything runs, a
// failed write ending the run with exit 64 and a line naming the file and the reason,
// files that a failed run never replaces nor leaves half-written, and a recording that
// neither hangs on an encoder that stops reading nor fails on a long name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/executable.h"
#include "tests/support/required_tool.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::entries_of;
using testing_support::read_file;
using testing_support::run_executable;
using testing_support::StartedExecutable;
using testing_support::TempDir;

// Without ULTRASND the intro runs its whole no-card path and prints its texts: a run that
// started at all leaves something on standard output.
const std::map<std::string, std::string> no_card_env = {{"PATH", "/usr/bin:/bin"}};

std::size_t lines_in(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// Given a target that cannot be written, or two options naming one file, then the run
// is refused at once: exit 64, one line naming the option and the file, nothing run.
TEST(Outputs, ABadTargetIsRefusedBeforeTheRun) {
  TempDir dir;
  dir.write_file("plain", "x");
  fs::create_directories(dir / "folder");
  const std::string d = dir.path().string();
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"--trace", d + "/folder"}, "--trace " + d + "/folder: is a folder"},
      {{"--trace", d + "/missing/t.txt"}, "--trace " + d + "/missing/t.txt: "},
      {{"--wav", d + "/plain/x.wav"}, "--wav " + d + "/plain/x.wav: "},
      {{"--dump-frames", d + "/plain"}, "--dump-frames "},
      {{"--record", d + "/folder"}, "--record " + d + "/folder: is a folder"},
      {{"--record", d + "/video.xyz"}, "--record " + d + "/video.xyz: give a name ending in .mp4"},
      {{"--record", d + "/missing/v.mp4"}, "--record " + d + "/missing/v.mp4: "},
      {{"--wav", d + "/same", "--trace", d + "/same"}, "name the same file"},
      {{"--trace", d + "/same", "--dump-card-memory", d + "/folder/../same"}, "name the same file"},
      {{"--wav", d + "/plain", "--trace", d + "/./plain"}, "name the same file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--headless", "--dir", d};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_executable("intro", args, no_card_env);
    EXPECT_EQ(r.exit_code, 64) << c.args[1];
    EXPECT_EQ(r.standard_output, "") << c.args[1];
    EXPECT_NE(r.standard_error.find(c.says), std::string::npos) << r.standard_error;
    EXPECT_EQ(lines_in(r.standard_error), 1u) << r.standard_error;
  }
  // Nothing was left behind by any of them.
  EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{"folder", "plain"}));
  EXPECT_EQ(read_file(dir / "plain"), "x");
}

// Given an output whose writes fail (a full device, a file-size limit), then the run
// ends with exit 64 and a line naming the option, the file and the reason.
TEST(Outputs, AFailedWriteEndsTheRunWith64) {
  TempDir dir;
  const std::string d = dir.path().string();
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string says;
    bool size_limit = false;
  };
  const std::map<std::string, std::string> card = {{"ULTRASND", "240,3,3,5,5"}};
  const Case cases[] = {
      {{"--trace", "/dev/full"}, no_card_env, "--trace /dev/full: No space left on device"},
      {{"--wav", "/dev/full"}, no_card_env, "--wav /dev/full: "},
      {{"--dump-card-memory", "/dev/full"}, card, "--dump-card-memory /dev/full: No space left on device"},
      {{"--trace", d + "/big.txt"}, no_card_env, "--trace " + d + "/big.txt: File too large", true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--headless", "--dir", d};
    args.insert(args.end(), c.args.begin(), c.args.end());
    testing_support::ExecutableRun r;
    if (c.size_limit) {
      // The child inherits both: writes past 64 KB fail with EFBIG instead of a signal.
      rlimit old{};
      getrlimit(RLIMIT_FSIZE, &old);
      const rlimit small{64 * 1024, old.rlim_max};
      auto* old_handler = ::signal(SIGXFSZ, SIG_IGN);
      setrlimit(RLIMIT_FSIZE, &small);
      r = run_executable("intro", args, c.env);
      setrlimit(RLIMIT_FSIZE, &old);
      ::signal(SIGXFSZ, old_handler);
    } else {
      r = run_executable("intro", args, c.env);
    }
    EXPECT_EQ(r.exit_code, 64) << c.args[1] << "\n" << r.standard_error;
    EXPECT_NE(r.standard_error.find(c.says), std::string::npos) << r.standard_error;
  }
  // The cut trace is not left under its name, nor under a temporary one.
  EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{});
}

// Given good files from an earlier run, when a later run fails on one output, then every
// file keeps its earlier contents and no temporary is left; when a run succeeds, each
// is replaced whole.
TEST(Outputs, AFailedRunKeepsEarlierFilesAndAGoodOneReplacesThem) {
  TempDir dir;
  dir.write_file("trace.txt", "good trace");
  dir.write_file("out.wav", "good wav");
  const std::string d = dir.path().string();
  const auto failed = run_executable("intro",
                                     {"--headless", "--dir", d, "--trace", d + "/trace.txt", "--wav", d + "/out.wav",
                                      "--dump-card-memory", "/dev/full"},
                                     {{"ULTRASND", "240,3,3,5,5"}});
  EXPECT_EQ(failed.exit_code, 64) << failed.standard_error;
  EXPECT_EQ(read_file(dir / "trace.txt"), "good trace");
  EXPECT_EQ(read_file(dir / "out.wav"), "good wav");
  EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{"out.wav", "trace.txt"}));

  const auto good = run_executable(
      "intro", {"--headless", "--dir", d, "--trace", d + "/trace.txt", "--wav", d + "/out.wav"}, no_card_env);
  EXPECT_EQ(good.exit_code, 0) << good.standard_error;
  const std::string trace = read_file(dir / "trace.txt");
  EXPECT_TRUE(trace.ends_with(" exit 0\n")) << trace.substr(trace.size() > 200 ? trace.size() - 200 : 0);
  EXPECT_EQ(read_file(dir / "out.wav").substr(0, 4), "RIFF");
  EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{"out.wav", "trace.txt"}));
}

// Every output is the user's file like any other: read and write for everyone the umask
// lets through, so a web server or another user can read the WAV, the trace or the dump.
TEST(Outputs, FilesTakeTheModeTheUmaskGives) {
  for (const mode_t mask : {mode_t{022}, mode_t{002}}) {
    TempDir dir;
    const std::string d = dir.path().string();
    const mode_t old = ::umask(mask);
    const auto r = run_executable("intro",
                                  {"--headless", "--dir", d, "--max-seconds", "1", "--trace", d + "/trace.txt", "--wav",
                                   d + "/out.wav", "--dump-card-memory", d + "/card.bin"},
                                  {{"ULTRASND", "240,3,3,5,5"}});
    ::umask(old);
    EXPECT_EQ(r.exit_code, 2) << r.standard_error;  // no song in the folder
    for (const char* name : {"trace.txt", "out.wav", "card.bin"}) {
      struct stat st {};
      ASSERT_EQ(::stat((dir / name).c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << name << " under umask 0" << std::oct << mask;
    }
  }
}

// Given an output named through a symbolic link, then the file it points at is replaced
// and the link stays a link.
TEST(Outputs, ALinkedTargetReplacesTheFileItNames) {
  TempDir dir;
  fs::create_directories(dir / "real");
  dir.write_file("real/trace.txt", "old");
  fs::create_symlink(dir / "real/trace.txt", dir / "link.txt");
  const auto r = run_executable("intro", {"--headless", "--dir", dir.path().string(), "--trace", (dir / "link.txt").string()},
                                no_card_env);
  EXPECT_EQ(r.exit_code, 0) << r.standard_error;
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_TRUE(read_file(dir / "real/trace.txt").ends_with(" exit 0\n"));
  EXPECT_EQ(entries_of(dir / "real"), std::vector<std::string>{"trace.txt"});
}

// Every file of a folder with a hash of its bytes, for comparing a folder before and after.
std::map<std::string, std::size_t> contents_of(const fs::path& dir) {
  std::map<std::string, std::size_t> files;
  for (const auto& e : fs::directory_iterator(dir))
    files[e.path().filename().string()] = std::hash<std::string>{}(read_file(e.path()));
  return files;
}

// Given a frame dump from an earlier run, when a later run fails on a full disk (here a
// file-size limit: the first larger picture cannot be written), then it ends with 64 and
// the earlier folder is as it was; when a later run succeeds, the folder holds its frames
// alone, as a dump into a new folder does; a folder holding anything but frames is
// refused before the run and left alone.
TEST(Outputs, AFrameDumpReplacesAnEarlierOneWholeOrNotAtAll) {
  const fs::path song = testing_support::executable_path("MOLK20.S3M");
  if (!fs::exists(song)) GTEST_SKIP() << "no song built";
  TempDir dir;
  const std::string d = dir.path().string();
  const std::map<std::string, std::string> card = {{"ULTRASND", "240,3,3,5,5"}};
  const auto dump = [&](const std::string& folder, const std::string& seconds,
                        const std::map<std::string, std::string>& env) {
    return run_executable("intro", {"--headless", "--dir", song.parent_path().string(), "--max-seconds", seconds,
                                    "--dump-frames", d + "/" + folder},
                          env);
  };
  ASSERT_EQ(dump("frames", "2", card).exit_code, 124);
  const auto earlier = contents_of(dir / "frames");
  ASSERT_GT(earlier.size(), 50u);

  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  const rlimit small{8 * 1024, old.rlim_max};
  auto* old_handler = ::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  const auto full = dump("frames", "600", card);
  setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(full.exit_code, 64) << full.standard_error;
  EXPECT_NE(full.standard_error.find("--dump-frames " + d + "/frames: " + d + "/frames/"), std::string::npos)
      << full.standard_error;
  EXPECT_EQ(contents_of(dir / "frames"), earlier);
  EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"frames"});

  // A shorter run without a card over the longer one: only its own frames are left.
  ASSERT_EQ(dump("frames", "1", no_card_env).exit_code, 124);
  ASSERT_EQ(dump("fresh", "1", no_card_env).exit_code, 124);
  EXPECT_EQ(entries_of(dir / "frames"), entries_of(dir / "fresh"));
  EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{"frames", "fresh"}));

  fs::create_directories(dir / "mine");
  dir.write_file("mine/notes.txt", "keep");
  const auto refused = dump("mine", "1", no_card_env);
  EXPECT_EQ(refused.exit_code, 64);
  EXPECT_NE(refused.standard_error.find("--dump-frames " + d + "/mine: holds files other than frames (notes.txt)"),
            std::string::npos)
      << refused.standard_error;
  EXPECT_EQ(entries_of(dir / "mine"), std::vector<std::string>{"notes.txt"});
}

// An "ffmpeg" that starts and then takes nothing, as a hung encoder would.
void write_stalled_encoder(const TempDir& dir) {
  fs::create_directories(dir / "bin");
  dir.write_file("bin/ffmpeg", "#!/bin/sh\nexec /bin/sleep 120\n");
  fs::permissions(dir / "bin/ffmpeg", fs::perms::owner_all);
}

// Given an encoder that stops reading, then the recording fails within seconds with exit
// 64 and a line saying so, whether the run would have ended by --max-seconds or is
// stopped by SIGTERM or SIGINT; no video is left under its name.
TEST(Outputs, AStalledEncoderNeverHoldsTheRecording) {
  TempDir dir;
  write_stalled_encoder(dir);
  const std::string d = dir.path().string();
  const std::map<std::string, std::string> env = {{"PATH", d + "/bin"}};
  struct Case {
    const char* what;
    std::string max_seconds;
    int signal;  // 0: none
  };
  const Case cases[] = {{"--max-seconds", "20", 0}, {"SIGTERM", "600", SIGTERM}, {"SIGINT", "600", SIGINT}};
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    StartedExecutable run("adscroll",
                          {"--headless", "--dir", d, "--max-seconds", c.max_seconds, "--record", d + "/v.mp4"}, env);
    if (c.signal) {
      std::this_thread::sleep_for(500ms);
      ::kill(run.pid(), c.signal);
    }
    const auto r = run.wait();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.exit_code, 64) << c.what << "\n" << r.standard_error;
    EXPECT_NE(r.standard_error.find("--record " + d + "/v.mp4: ffmpeg stopped reading the pictures"),
              std::string::npos)
        << c.what << "\n" << r.standard_error;
    EXPECT_LT(took, c.signal ? 5s : 15s) << c.what;
    EXPECT_FALSE(fs::exists(dir / "v.mp4")) << c.what;
  }
  EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"bin"});
}

// Given an output name as long as a name can be, then the recording is made under it:
// the encoder's side files live in a folder of their own, not beside it under a longer name.
TEST(Outputs, ARecordingTakesTheLongestName) {
  if (testing_support::missing_commands({"ffmpeg"})) return;
  TempDir dir;
  const std::string name = std::string(255 - 4, 'v') + ".mkv";
  const auto r = run_executable(
      "adscroll", {"--headless", "--dir", dir.path().string(), "--max-seconds", "0.5", "--record", (dir / name).string()},
      {{"PATH", "/usr/bin:/bin"}});
  EXPECT_EQ(r.exit_code, 124) << r.standard_error;
  EXPECT_GT(fs::file_size(dir / name), 1000u);
  EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{name});
}

}  // namespace
