/*
 * Looks for the tools a test needs in the folders of PATH and boils the finding down to one yes or
 * no with a reason. The command and player checks both end in the bool form of missing(), the one
 * place that skips or fails the test.
 */
#include "tests/support/required_tool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace testing_support {

bool in_ci() {
  const char* ci = std::getenv("CI");
  if (ci == nullptr) return false;
  // As a string, != compares the text; on the bare pointers it would compare addresses.
  const std::string value = ci;
  return !value.empty() && value != "0" && value != "false";
}

bool on_path(const std::string& command) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  // An empty entry, as in "/bin::/usr/bin", is passed over.
  for (std::string folder; std::getline(folders, folder, ':');)
    if (!folder.empty() && ::access((folder + "/" + command).c_str(), X_OK) == 0) return true;
  return false;
}

bool missing(bool available, const std::string& what_is_missing) {
  if (available) return false;
  // Both macros return from the function they are in: each gets one of its own.
  if (in_ci()) {
    [&] { FAIL() << what_is_missing << ", though CI installs every tool the tests use: a skip would hide it"; }();
  } else {
    [&] { GTEST_SKIP() << what_is_missing; }();
  }
  return true;
}

bool missing_commands(std::initializer_list<const char*> commands) {
  std::string absent;
  // With xmp and script absent, this builds "xmp and script".
  for (const char* command : commands)
    if (!on_path(command)) absent += (absent.empty() ? "" : " and ") + std::string(command);
  return missing(absent.empty(), "no " + absent + " on PATH");
}

ModulePlayers module_players() { return {on_path("openmpt123"), on_path("xmp")}; }

bool missing(const ModulePlayers& players) {
  const bool enough = in_ci() ? players.openmpt123 && players.xmp : players.openmpt123 || players.xmp;
  // With both players present this still picks "no xmp on PATH", but enough is then true and the
  // text goes unused.
  const char* what = players.openmpt123 ? "no xmp on PATH"
                     : players.xmp      ? "no openmpt123 on PATH"
                                        : "neither openmpt123 nor xmp on PATH";
  return missing(enough, what);
}

}  // namespace testing_support
