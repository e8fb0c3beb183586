// Makes every DOS call of a real intro run with the real song fail, one at a time, and
// checks how the program ends: the service layer's exit code, no output before the
// closing text, and no run that goes on past the fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/fault_sweep/fault_sweep.h"

namespace {

using fault_sweep::DosCall;
using fault_sweep::Outcome;

std::filesystem::path song_folder() { return std::filesystem::path(MOLK_BIN_DIR); }

const fault_sweep::NormalRun& the_normal_run() {
  static const fault_sweep::NormalRun run = fault_sweep::normal_run(song_folder());
  return run;
}

const std::vector<Outcome>& the_sweep() {
  static const std::vector<Outcome> outcomes =
      fault_sweep::sweep(song_folder(), fault_sweep::thinned(the_normal_run().calls));
  return outcomes;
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
  const fault_sweep::NormalRun& n = the_normal_run();
  ASSERT_EQ(n.result.reason, pc::StopReason::program_exit);
  ASSERT_EQ(n.result.exit_code, 0);
  ASSERT_EQ(n.standard_output, fault_sweep::closing_text());
  for (const fault_sweep::Injection& i : fault_sweep::injections)
    EXPECT_TRUE(std::any_of(n.calls.begin(), n.calls.end(), [&](const DosCall& c) { return c.function == i.function; }))
        << i.name;
  const auto reads = std::count_if(n.calls.begin(), n.calls.end(), [](const DosCall& c) { return c.function == 0x3F; });
  const auto typed = std::count_if(n.calls.begin(), n.calls.end(), fault_sweep::is_typed_read);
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
    EXPECT_EQ(o.result.exit_code, fault_sweep::expected_exit_code(o.call)) << where;
    EXPECT_EQ(o.standard_output, o.call.after_closing_text ? fault_sweep::closing_text() : "") << where;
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

// Given outcomes of several call sites, the table gives one row per call site and
// outcome, with the range and count of its calls, and tells a hang (no DOS terminate)
// and unexpected output apart from a clean end.
TEST(FaultSweepTable, GroupsCallsBySiteAndOutcome) {
  auto outcome = [](std::uint8_t function, std::uint32_t occurrence, std::uint16_t cx, int exit_code,
                    std::string output, pc::StopReason reason = pc::StopReason::program_exit) {
    Outcome o;
    o.call = {function, occurrence, cx, false};
    o.injected = fault_sweep::injection_for(function)->error;
    o.result.reason = reason;
    o.result.exit_code = exit_code;
    o.standard_output = std::move(output);
    return o;
  };
  const std::vector<Outcome> outcomes = {
      outcome(0x3F, 1, 28, 5, ""),  outcome(0x3F, 2, 1, 6, ""), outcome(0x3F, 9, 1, 6, ""),
      outcome(0x3F, 4, 2, 6, ""),   outcome(0x3F, 7, 1, 6, "?"), outcome(0x49, 11, 0, 255, fault_sweep::closing_text()),
      outcome(0x42, 3, 0, -1, "", pc::StopReason::time_limit),
  };
  EXPECT_EQ(fault_sweep::sweep_table(outcomes),
            "| call site | calls (of the function) | cases | injected error | exit code seen | stdout |\n"
            "|---|---|---|---|---|---|\n"
            "| 3Fh read block | 1 | 1 | 6 | 5 | none |\n"
            "| 3Fh read byte | 2-9 | 2 | 6 | 6 | none |\n"
            "| 3Fh read word | 4 | 1 | 6 | 6 | none |\n"
            "| 3Fh read byte | 7 | 1 | 6 | 6 | other |\n"
            "| 49h free | 11 | 1 | 9 | 255 | closing text |\n"
            "| 42h seek | 3 | 1 | 1 | -1 | none |\n");
}

}  // namespace
