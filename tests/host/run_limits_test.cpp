// The bounds every run of the programs in the tests gets, so a broken build fails in
// seconds instead of hanging the suite or filling the disk.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "tests/support/executable.h"

namespace {

using namespace std::chrono_literals;

// Given a program that would run on, then at its wall-time limit it is killed, and the
// test that started it fails saying so.
TEST(RunLimits, ARunPastItsWallTimeIsKilledAndFailsTheTest) {
  testing_support::ExecutableRun r;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NONFATAL_FAILURE(r = testing_support::StartedExecutable("/bin/sleep", {"30"}, {}, false, false, 1).wait(),
                          "still ran after 1 s of wall time and was killed");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(r.overstayed);
  EXPECT_EQ(r.exit_code, 128 + SIGKILL);
}

// Given a run that names no --max-seconds and never ends by itself (the advert waits
// for a key), then it stops at the tests' own bound of virtual time.
TEST(RunLimits, ARunWithoutMaxSecondsStopsAtTheTestsBoundOfVirtualTime) {
  const auto r = testing_support::run_executable("adscroll", {"--headless"});
  EXPECT_EQ(r.exit_code, 124) << r.standard_error;
  EXPECT_NE(r.standard_error.find(std::string("after ") + testing_support::default_max_virtual_seconds +
                                  " s of virtual time"),
            std::string::npos)
      << r.standard_error;
  EXPECT_FALSE(r.overstayed);
}

}  // namespace
