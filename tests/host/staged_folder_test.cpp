// Staged folders of two runs that end at the same moment with one target: each commit
// succeeds and the target is left whole, as one of them wrote it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/staged_file.h"
#include "tests/support/executable.h"

namespace {

namespace fs = std::filesystem;
using testing_support::entries_of;
using testing_support::TempDir;

// Given a target that does not exist yet, when two staged folders are committed onto it
// at once, then neither fails (the second may meet the first's folder on the name
// it has just seen free, and fail with "Directory not empty"), and the target holds one
// run's files only. Many rounds, as the two commits must overlap to show it.
TEST(StagedFolder, TwoCommitsAtOnceOntoANewTargetBothSucceed) {
  TempDir dir;
  const fs::path target = dir / "frames";
  constexpr int rounds = 400;
  int failures = 0;
  for (int round = 0; round < rounds && failures == 0; ++round) {
    fs::remove_all(target);
    host::StagedFolder a(target, "frames"), b(target, "frames");
    ASSERT_EQ(a.open(), "");
    ASSERT_EQ(b.open(), "");
    dir.write_file(a.path().filename().string() + "/a.png", "a");
    dir.write_file(b.path().filename().string() + "/b.png", "b");
    std::atomic<int> ready{0};
    std::string a_error, b_error;
    const auto commit = [&ready](host::StagedFolder& folder, std::string& error) {
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      error = folder.commit_folder();
    };
    std::thread other([&] { commit(b, b_error); });
    commit(a, a_error);
    other.join();
    EXPECT_EQ(a_error, "") << "round " << round;
    EXPECT_EQ(b_error, "") << "round " << round;
    failures += !a_error.empty() || !b_error.empty();
    const std::vector<std::string> left = entries_of(target);
    EXPECT_TRUE(left == std::vector<std::string>{"a.png"} || left == std::vector<std::string>{"b.png"})
        << "round " << round << ": " << left.size() << " files";
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"frames"}) << "round " << round;
  }
}

}  // namespace
