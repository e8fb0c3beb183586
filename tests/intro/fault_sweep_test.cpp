// Makes every DOS call of a real intro run with the real song fail, one at a time, and
// checks how the program ends: the service layer's exit code, no output before the
// closing text, and no run that goes on past the fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "intro/main/main.h"
#include "intro/program.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "tests/support/machine_harness.h"

namespace {

using testing_support::HarnessMachine;

std::filesystem::path song_folder() { return std::filesystem::path(MOLK_BIN_DIR); }

// A normal run is about 50 s of virtual time; a faulted run that passes this has hung.
constexpr pc::TimePs safety_stop_ps = pc::TimePs{200} * 1'000'000'000'000;

pc::MachineConfig intro_config(std::vector<pc::DosFault> faults) {
  pc::MachineConfig c;
  c.current_dir = song_folder();
  c.environment = {"ULTRASND=240,3,3,5,5"};
  c.stop_at_ps = safety_stop_ps;
  c.dos_faults = std::move(faults);
  return c;
}

// One DOS call of the normal run, as the trace shows it.
struct DosCall {
  std::uint8_t function = 0;
  std::uint32_t occurrence = 0;  // counted from 1, per function
  std::uint16_t cx = 0;          // 3Fh: the byte count
  bool after_closing_text = false;
};

// The DOS functions the sweep makes fail, the error each gets, and what the program's
// service layer must end with. Reads get invalid handle (6) so that a typed read, which
// passes the DOS error on, is told apart from a block read, which always ends with 5.
struct Injection {
  std::uint8_t function;
  const char* name;
  pc::DosError error;
};
constexpr Injection injections[] = {
    {0x3D, "open", pc::DosError::too_many_open_files},
    {0x3F, "read", pc::DosError::invalid_handle},
    {0x42, "seek", pc::DosError::invalid_function},
    {0x48, "allocate", pc::DosError::insufficient_memory},
    {0x49, "free", pc::DosError::invalid_block},
    {0x4A, "resize", pc::DosError::insufficient_memory},
};

const Injection* injection_for(std::uint8_t function) {
  for (const Injection& i : injections)
    if (i.function == function) return &i;
  return nullptr;
}

// The byte, word and dword reads of the service layer; any other count is a block read.
bool is_typed_read(const DosCall& c) { return c.function == 0x3F && (c.cx == 1 || c.cx == 2 || c.cx == 4); }

int expected_exit_code(const DosCall& c, const Injection& i) {
  switch (c.function) {
    case 0x3F: return is_typed_read(c) ? static_cast<int>(i.error) : 5;
    case 0x48:
    case 0x49: return 255;
    case 0x4A: return 0;
    default: return static_cast<int>(i.error);
  }
}

std::uint32_t hex_field(const std::string& s) { return static_cast<std::uint32_t>(std::stoul(s, nullptr, 16)); }

struct NormalRun {
  pc::RunResult result;
  std::string standard_output;
  std::vector<DosCall> calls;  // the swept functions only, in order
};

// Runs the intro once without faults and lists its DOS calls from the bus trace.
NormalRun normal_run() {
  HarnessMachine h(intro_config({}));
  const auto run = h.run(&intro::intro_main);
  NormalRun n{run.result, run.standard_output, {}};
  std::map<std::uint8_t, std::uint32_t> seen;
  bool closing_text_printed = false;
  for (const std::string& line : testing_support::trace_lines(run.trace, {"int"})) {
    std::istringstream in(line);
    std::string time, event, vector, ax, bx, cx;
    in >> time >> event >> vector >> ax >> bx >> cx;
    if (vector != "21") continue;
    const auto function = static_cast<std::uint8_t>(hex_field(ax) >> 8);
    if (function == 0x09) closing_text_printed = true;  // with a card, the only text printed
    if (!injection_for(function)) continue;
    n.calls.push_back({function, ++seen[function], static_cast<std::uint16_t>(hex_field(cx)), closing_text_printed});
  }
  return n;
}

const NormalRun& the_normal_run() {
  static const NormalRun run = normal_run();
  return run;
}

struct Outcome {
  DosCall call;
  pc::DosError injected = pc::DosError::none;
  pc::RunResult result;
  std::string standard_output;
};

// Each case on a fresh machine without a trace; the cases are independent, so they run
// side by side (the faults after the closing text each need a whole run).
std::vector<Outcome> sweep(const std::vector<DosCall>& calls) {
  std::vector<Outcome> outcomes(calls.size());
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t k = next++; k < calls.size(); k = next++) {
      const DosCall& c = calls[k];
      const pc::DosError error = injection_for(c.function)->error;
      pc::StringSink out;
      pc::StringSink err;
      pc::MachineConfig config = intro_config({pc::DosFault{c.function, c.occurrence, error}});
      config.standard_output = &out;
      config.standard_error = &err;
      pc::Machine machine(std::move(config));
      outcomes[k] = {c, error, machine.run(&intro::intro_main), out.text};
    }
  };
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (std::thread& t : pool) t.join();
  return outcomes;
}

// The pattern data is thousands of byte reads in a row from the same few call sites;
// within such a run of same-sized reads the routine sweep takes the first two, the last
// two and every 50th. The table sweeps every call.
std::vector<DosCall> thinned(const std::vector<DosCall>& calls) {
  constexpr std::size_t stride = 50;
  std::vector<DosCall> kept;
  for (std::size_t a = 0; a < calls.size();) {
    std::size_t b = a + 1;
    while (b < calls.size() && calls[b].function == calls[a].function && calls[b].cx == calls[a].cx) ++b;
    for (std::size_t k = a; k < b; ++k)
      if (k - a < 2 || b - k <= 2 || (k - a) % stride == 0) kept.push_back(calls[k]);
    a = b;
  }
  return kept;
}

const std::vector<Outcome>& the_sweep() {
  static const std::vector<Outcome> outcomes = sweep(thinned(the_normal_run().calls));
  return outcomes;
}

std::string closing_text() {
  const auto t = intro::ClosingText;
  return std::string(t.begin(), t.end() - 1);
}

class FaultSweep : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(song_folder() / "MOLK20.S3M"))
      FAIL() << "MOLK20.S3M is missing from " << song_folder() << ": build the whole project first";
  }
};

// The counts the sweep rests on: the normal run plays to the end and makes every kind of
// call the sweep means to fail.
TEST_F(FaultSweep, NormalRunMakesEveryKindOfCall) {
  const NormalRun& n = the_normal_run();
  ASSERT_EQ(n.result.reason, pc::StopReason::program_exit);
  ASSERT_EQ(n.result.exit_code, 0);
  ASSERT_EQ(n.standard_output, closing_text());
  for (const Injection& i : injections)
    EXPECT_TRUE(std::any_of(n.calls.begin(), n.calls.end(), [&](const DosCall& c) { return c.function == i.function; }))
        << i.name;
  const auto reads = std::count_if(n.calls.begin(), n.calls.end(), [](const DosCall& c) { return c.function == 0x3F; });
  const auto typed = std::count_if(n.calls.begin(), n.calls.end(), is_typed_read);
  EXPECT_GT(typed, 0);
  EXPECT_GT(reads, typed) << "the song is read in blocks too";
  EXPECT_TRUE(std::any_of(n.calls.begin(), n.calls.end(), [](const DosCall& c) { return c.after_closing_text; }))
      << "memory is freed after the closing text";
}

// Given any one DOS call of the run failing, when the intro runs, then it ends by DOS
// terminate at once with the service layer's code, having printed nothing unless the
// fault came after the closing text.
TEST_F(FaultSweep, EveryFailingCallEndsTheProgramWithTheLayersCode) {
  EXPECT_GT(the_sweep().size(), 200u);
  for (const Outcome& o : the_sweep()) {
    const std::string where = "function " + std::to_string(o.call.function) + " call " +
                              std::to_string(o.call.occurrence) + " (cx " + std::to_string(o.call.cx) + ")";
    EXPECT_EQ(o.result.reason, pc::StopReason::program_exit) << where;
    EXPECT_EQ(o.result.exit_code, expected_exit_code(o.call, *injection_for(o.call.function))) << where;
    EXPECT_EQ(o.standard_output, o.call.after_closing_text ? closing_text() : "") << where;
  }
}

// Ends the run where the fault is, not later: an early end comes before the song plays.
TEST_F(FaultSweep, EarlyEndsStopBeforeThePlaybackWouldHaveEnded) {
  const pc::TimePs full = the_normal_run().result.ended_at_ps;
  for (const Outcome& o : the_sweep()) {
    if (o.call.after_closing_text) continue;
    EXPECT_LT(o.result.ended_at_ps, full / 4) << int{o.call.function} << " call " << o.call.occurrence;
  }
}

// The table for the README: consecutive calls with the same outcome in one row.
// Run with --gtest_also_run_disabled_tests --gtest_filter='*SweepTable*'.
TEST_F(FaultSweep, DISABLED_SweepTable) {
  struct Row {
    std::string call;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint32_t count = 0;
    int injected = 0;
    int exit_code = 0;
    std::string output;
  };
  std::vector<Row> rows;
  const std::vector<Outcome> outcomes = sweep(the_normal_run().calls);
  for (const Outcome& o : outcomes) {
    const Injection& i = *injection_for(o.call.function);
    char name[64];
    std::snprintf(name, sizeof name, "%02Xh %s%s", o.call.function, i.name,
                  o.call.function != 0x3F ? ""
                  : is_typed_read(o.call) ? (o.call.cx == 1 ? " byte" : o.call.cx == 2 ? " word" : " dword")
                                          : " block");
    const std::string output = o.standard_output.empty()         ? "none"
                               : o.standard_output == closing_text() ? "closing text"
                                                                     : "other";
    const int code = o.result.reason == pc::StopReason::program_exit ? o.result.exit_code : -1;
    auto same = [&](const Row& r) { return r.call == name && r.injected == static_cast<int>(o.injected) && r.exit_code == code && r.output == output; };
    auto it = std::find_if(rows.begin(), rows.end(), same);
    if (it == rows.end()) {
      rows.push_back({name, o.call.occurrence, o.call.occurrence, 1, static_cast<int>(o.injected), code, output});
    } else {
      it->first = std::min(it->first, o.call.occurrence);
      it->last = std::max(it->last, o.call.occurrence);
      ++it->count;
    }
  }
  std::printf("| call site | calls (of the function) | cases | injected error | exit code seen | stdout |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const Row& r : rows)
    std::printf("| %s | %u-%u | %u | %d | %d | %s |\n", r.call.c_str(), r.first, r.last, r.count, r.injected,
                r.exit_code, r.output.c_str());
}

}  // namespace
