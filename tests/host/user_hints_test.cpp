// The host's lines for the user on stderr when the intro says nothing: the song it could
// not open, and the sound it will not play without ULTRASND. Stdout stays the program's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/executable.h"

namespace {

using testing_support::run_executable;
using testing_support::TempDir;

bool says(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(UserHints, MissingSongNamesTheFileAndTheFolder) {
  TempDir dir;
  dir.write_file("MOLK20.MOD", "not the song");
  const auto r = run_executable("intro", {"--headless", "--dir", dir.path().string()}, {{"ULTRASND", "240,3,3,5,5"}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.standard_output, "");
  EXPECT_TRUE(says(r.standard_error, "MOLK20.S3M")) << r.standard_error;
  EXPECT_TRUE(says(r.standard_error, std::filesystem::canonical(dir.path()).string())) << r.standard_error;
  EXPECT_TRUE(says(r.standard_error, "no such file")) << r.standard_error;
  EXPECT_TRUE(says(r.standard_error, "--dir")) << r.standard_error;
  EXPECT_FALSE(says(r.standard_error, "ULTRASND")) << r.standard_error;
}

TEST(UserHints, UnsetUltrasndSaysTheIntroIsSilentAndHowToSetIt) {
  TempDir dir;
  const auto r = run_executable("intro", {"--headless", "--dir", dir.path().string()}, {});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.standard_output.starts_with("Ooops... no GUS.\r\n"));
  EXPECT_TRUE(says(r.standard_error, "without sound")) << r.standard_error;
  EXPECT_TRUE(says(r.standard_error, "ULTRASND=240,3,3,5,5")) << r.standard_error;
  // The hint is the only line: nothing of the libraries' own.
  EXPECT_EQ(std::count(r.standard_error.begin(), r.standard_error.end(), '\n'), 1) << r.standard_error;
  EXPECT_FALSE(says(r.standard_output, "ULTRASND"));
}

TEST(UserHints, NoHintWhereNothingNeedsExplaining) {
  TempDir dir;
  const auto card = run_executable("intro", {"--headless", "--dir", dir.path().string(), "--max-seconds", "1"},
                                   {{"ULTRASND", "240,3,3,5,5"}});
  EXPECT_EQ(card.standard_error.find("ULTRASND"), std::string::npos) << card.standard_error;
  const auto advert = run_executable("adscroll", {"--headless", "--keys", "0.5:01"}, {});
  EXPECT_EQ(advert.exit_code, 0);
  EXPECT_EQ(advert.standard_error, "");
}

}  // namespace
