// A headless run needs no display and no sound device, so it loads none of their
// libraries: the window's and the audio device's library is loaded only when one of
// them is opened. The dynamic loader's own report (LD_DEBUG) tells what was loaded.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/executable.h"

namespace {

using testing_support::run_executable;
using testing_support::TempDir;

TEST(HeadlessRun, LoadsNoWindowOrAudioLibrary) {
  TempDir dir;
  for (const char* program : {"intro", "adscroll"}) {
    const auto run = run_executable(program, {"--headless", "--dir", dir.path().string(), "--max-seconds", "0.2"},
                                    {{"ULTRASND", "240,3,3,5,5"}, {"LD_DEBUG", "libs"}});
    SCOPED_TRACE(program);
    // The loader names every library it opens; a run that printed nothing proves nothing.
    ASSERT_NE(run.standard_error.find("libc.so"), std::string::npos) << run.standard_error;
    EXPECT_EQ(run.standard_error.find("libSDL2"), std::string::npos);
    EXPECT_EQ(run.standard_error.find("libpulse"), std::string::npos);
    EXPECT_EQ(run.standard_error.find("libX11"), std::string::npos);
  }
}

}  // namespace
