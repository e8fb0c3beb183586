// The intro executable on hostile input as a user meets it: songs that never come back
// to their fading position, a module name that is no regular file, modules whose
// samples cannot fit the card, an environment larger than DOS holds, and stop requests
// while the program waits inside a host call.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <span>
#include <thread>

#include "intro/main/texts.h"
#include "tests/support/executable.h"
#include "tools/s3m_writer/s3m_writer.h"

namespace {

using namespace std::chrono_literals;
using testing_support::run_executable;
using testing_support::TempDir;

const std::map<std::string, std::string> with_card = {{"ULTRASND", "240,3,3,5,5"}};

std::string without_terminator(std::span<const std::uint8_t> t) { return std::string(t.begin(), t.end() - 1); }

void write_module(const TempDir& dir, const s3m_writer::Module& m) {
  const auto bytes = s3m_writer::write_module(m);
  dir.write_file("MOLK20.S3M", std::string(bytes.begin(), bytes.end()));
}

// Starts the intro with stdout on `stdout_fd` and stderr nowhere; after `signal_after`
// sends `signal_number`, then waits at most `deadline` for it to end. No exit code
// when it had to be killed.
std::optional<int> run_intro_until(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                                   int stdout_fd, int signal_number, std::chrono::milliseconds signal_after,
                                   std::chrono::seconds deadline) {
  std::vector<std::string> argv{testing_support::executable_path("intro").string()};
  const std::vector<std::string> limited = testing_support::with_virtual_time_limit(args);
  argv.insert(argv.end(), limited.begin(), limited.end());
  const std::vector<std::string> environment = testing_support::environment_strings(env);
  const int null_fd = ::open("/dev/null", O_WRONLY);
  const pid_t pid = testing_support::spawn_process(argv, &environment, stdout_fd, null_fd);
  ::close(null_fd);
  if (pid < 0) return std::nullopt;
  const auto start = std::chrono::steady_clock::now();
  bool signalled = signal_number == 0;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (!signalled && elapsed >= signal_after) {
      ::kill(pid, signal_number);
      signalled = true;
    }
    if (elapsed >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(10ms);
  }
}

// Given songs that never return to order position 1 once the message has ended, then
// the music still fades and the intro ends normally with its closing text, well before
// the safety bound.
TEST(IntroHostileInput, SongsThatNeverReturnToPositionOneStillEnd) {
  using namespace s3m_writer;
  Module repeats_one_row = example_module();
  repeats_one_row.patterns[0].rows[0].push_back(cell(3).with_effect(command('B'), 0));
  Module loops_later_positions = example_module();
  loops_later_positions.patterns.resize(4, loops_later_positions.patterns[0]);
  loops_later_positions.patterns[3].rows[63] = {cell(3).with_effect(command('B'), 2)};
  loops_later_positions.orders = {0, 1, 2, 3};
  const std::pair<const char*, Module> cases[] = {
      {"position 0 jumps to itself on its first row", repeats_one_row},
      {"position 3 jumps back to 2", loops_later_positions},
  };
  for (const auto& [what, module] : cases) {
    SCOPED_TRACE(what);
    TempDir dir;
    write_module(dir, module);
    const auto r =
        run_executable("intro", {"--headless", "--dir", dir.path().string(), "--max-seconds", "600"}, with_card);
    EXPECT_EQ(r.exit_code, 0) << r.standard_error;
    EXPECT_EQ(r.standard_output, without_terminator(intro::ClosingText));
  }
}

// Given a FIFO (or a device) named MOLK20.S3M, then the open neither waits for a writer
// nor reads the device: the intro ends at once with DOS's access denied, 5, silently.
TEST(IntroHostileInput, AModuleNameThatIsNoRegularFileIsRefusedAtOnce) {
  TempDir fifo_dir;
  ASSERT_EQ(::mkfifo((fifo_dir / "MOLK20.S3M").c_str(), 0600), 0);
  TempDir device_dir;
  std::filesystem::create_symlink("/dev/zero", device_dir / "molk20.s3m");
  for (const TempDir* dir : {&fifo_dir, &device_dir}) {
    TempDir out;
    const int out_fd = ::open((out / "stdout").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(out_fd, 0);
    const auto code = run_intro_until({"--headless", "--dir", dir->path().string()}, with_card, out_fd, 0, 0ms, 30s);
    ::close(out_fd);
    ASSERT_TRUE(code) << "the open blocked";
    EXPECT_EQ(*code, 5);
    EXPECT_EQ(testing_support::read_file(out / "stdout"), "");
  }
}

// Given a run that waits inside a host call (its stdout a full pipe nobody reads) or
// runs in real time, then SIGINT and SIGTERM each end it promptly with exit code 130.
TEST(IntroHostileInput, StopSignalsEndARunWhereverItWaits) {
  struct Case {
    const char* what;
    bool full_stdout;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"writing to a full pipe", true, {"--headless"}},
      {"running in real time", false, {"--headless", "--realtime"}},
  };
  for (const Case& c : cases) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(c.what) + (signal_number == SIGINT ? ", SIGINT" : ", SIGTERM"));
      TempDir dir;
      int pipe_fds[2];
      ASSERT_EQ(::pipe(pipe_fds), 0);
      if (c.full_stdout) {
        // Filled to the brim, so the no-card notice waits in write().
        ::fcntl(pipe_fds[1], F_SETFL, O_NONBLOCK);
        const std::string chunk(4096, 'x');
        while (::write(pipe_fds[1], chunk.data(), chunk.size()) > 0) {
        }
        ::fcntl(pipe_fds[1], F_SETFL, 0);
      }
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"--dir", dir.path().string()});
      const auto code = run_intro_until(args, {}, pipe_fds[1], signal_number, 500ms, 20s);
      ::close(pipe_fds[0]);
      ::close(pipe_fds[1]);
      ASSERT_TRUE(code) << "the run did not end";
      EXPECT_EQ(*code, 130);
    }
  }
}

// Given thousands of instruments sharing one sample in a small file, more than the
// card's 1 MB together, then the intro rejects the module as one it cannot play: exit
// 0, nothing printed, and no more than one card's worth of upload first.
TEST(IntroHostileInput, SamplesThatCannotFitTheCardAreRejected) {
  s3m_writer::Module m = s3m_writer::example_module();
  m.instruments[0].data.resize(1000, 0x80);
  m.instruments[0].sample_parapointer = 0x10000;  // all of them in one place, past the headers
  m.instruments.resize(3000, m.instruments[0]);
  auto bytes = s3m_writer::write_module(m);
  bytes.resize(0x100000 + 1000, 0x80);
  TempDir dir;
  dir.write_file("MOLK20.S3M", std::string(bytes.begin(), bytes.end()));
  const auto r = run_executable("intro", {"--headless", "--dir", dir.path().string(), "--max-seconds", "600"}, with_card);
  EXPECT_EQ(r.exit_code, 0) << r.standard_error;
  EXPECT_EQ(r.standard_output, "");
}

// Given an environment larger than DOS's 32 KB block, then stderr names what was left
// out, and a shorter variable after it (ULTRASND) still reaches the program: it finds
// the card and then no module (exit 2).
TEST(IntroHostileInput, AnEnvironmentTooLargeForDosIsReported) {
  TempDir dir;
  const auto r = run_executable("intro", {"--headless", "--dir", dir.path().string()},
                                {{"BIG_ONE", std::string(20000, 'x')},
                                 {"BIG_TWO", std::string(20000, 'y')},
                                 {"ULTRASND", "240,3,3,5,5"}});
  EXPECT_EQ(r.exit_code, 2) << r.standard_error;
  EXPECT_EQ(r.standard_output, "");
  EXPECT_NE(r.standard_error.find("left out: BIG_TWO\n"), std::string::npos) << r.standard_error;
}

}  // namespace
