// Tests that need a tool the project does not build (an encoder, an X server, another
// player, a font, a processor feature). Without CI such a test is skipped, and the skip
// says what is missing. In CI, where scripts/setup.sh installs every tool the tests use,
// a missing one can only mean a broken setup: the test fails and says which.
#pragma once

#include <initializer_list>
#include <string>

namespace testing_support {

// Whether this is a CI run: CI set to anything but "", "0" or "false", as CI services
// and .ci/run set it.
bool in_ci();

// Whether `command` is an executable file in a folder of PATH.
bool on_path(const std::string& command);

// False when the test has what it needs. Otherwise true, after marking the test skipped
// (without CI) or failed (in CI) with `what_is_missing`; the test then returns at once:
//   if (testing_support::missing(avx2_available(), "no AVX2 on this processor")) return;
// In SetUp, the test's body is then not run.
bool missing(bool available, const std::string& what_is_missing);

// As missing() above, for commands that must be on PATH; it names those that are not.
bool missing_commands(std::initializer_list<const char*> commands);

// The independent S3M players on PATH. Each reads a module its own way: without CI one
// of them is enough, CI has both.
struct ModulePlayers {
  bool openmpt123 = false;
  bool xmp = false;
};
ModulePlayers module_players();
// As missing() above, for the players a test needs.
bool missing(const ModulePlayers& players);

}  // namespace testing_support
