// The host's lines for the user on stderr when the intro says nothing: the song it could
// not open, cut short, too large or not taken as a song, and the sound it will not play
// without ULTRASND. Stdout stays the program's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>

#include "tests/support/executable.h"
#include "tools/s3m_writer/s3m_writer.h"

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

// Given a song the intro ends on without a word (exit 5, 255, or 0 with nothing
// printed), then stderr says which file, where, and what is wrong with it.
TEST(UserHints, SongsTheIntroEndsOnSilentlyAreExplained) {
  const auto song = s3m_writer::write_module(s3m_writer::example_module());
  s3m_writer::Module too_large = s3m_writer::example_module();
  too_large.patterns.resize(400, too_large.patterns[0]);  // more than the intro's memory holds
  const auto large = s3m_writer::write_module(too_large);
  std::string not_a_module = std::string(song.begin(), song.end());
  not_a_module[0x1D] = 17;  // the file type byte
  const struct {
    const char* what;
    std::string file;
    int exit_code;
    const char* says;
  } cases[] = {
      {"cut short", std::string(song.begin(), song.begin() + static_cast<std::ptrdiff_t>(song.size() / 2)), 5,
       "cut short or damaged"},
      {"too large", std::string(large.begin(), large.end()), 255, "does not fit"},
      {"not taken as a song", not_a_module, 0, "is not a Scream Tracker 3 module"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write_file("MOLK20.S3M", c.file);
    const auto r = run_executable("intro", {"--headless", "--dir", dir.path().string()}, {{"ULTRASND", "240,3,3,5,5"}});
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.standard_output, "");
    EXPECT_TRUE(says(r.standard_error, c.says)) << r.standard_error;
    EXPECT_TRUE(says(r.standard_error, "MOLK20.S3M in " + std::filesystem::canonical(dir.path()).string()))
        << r.standard_error;
    EXPECT_EQ(std::count(r.standard_error.begin(), r.standard_error.end(), '\n'), 1) << r.standard_error;
  }
  // Exit 5 from the open itself is told as such, not as a file cut short.
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "MOLK20.S3M").c_str(), 0600), 0);
  const auto r = run_executable("intro", {"--headless", "--dir", dir.path().string()}, {{"ULTRASND", "240,3,3,5,5"}});
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_TRUE(says(r.standard_error, "could not be opened")) << r.standard_error;
  EXPECT_TRUE(says(r.standard_error, "is not a file")) << r.standard_error;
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
  // A song played to the end.
  const auto song = s3m_writer::write_module(s3m_writer::example_module());
  dir.write_file("MOLK20.S3M", std::string(song.begin(), song.end()));
  const auto played = run_executable("intro", {"--headless", "--dir", dir.path().string()}, {{"ULTRASND", "240,3,3,5,5"}});
  EXPECT_EQ(played.exit_code, 0);
  EXPECT_FALSE(played.standard_output.empty());
  EXPECT_EQ(played.standard_error, "");
  const auto advert = run_executable("adscroll", {"--headless", "--keys", "0.5:01"}, {});
  EXPECT_EQ(advert.exit_code, 0);
  EXPECT_EQ(advert.standard_error, "");
}

}  // namespace
