// The host's lines for the user on stderr when the intro says nothing: the song it could
// not open, cut short, too large or not taken as a song, and the sound it will not play
// without ULTRASND. Stdout stays the program's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

// Given ULTRASND set but not naming the emulated card as the intro reads it, or left out
// of DOS's environment block, then one line on stderr says the intro is silent and why;
// the intro's own output is that of a run with a card it cannot hear. Where the port
// matches, or the user took the card out, nothing is said.
TEST(UserHints, AnUltrasndTheCardDoesNotAnswerSaysWhy) {
  TempDir dir;
  // Short variables before it, more than DOS's 32 KB block takes: what room is left is
  // too little for ULTRASND.
  std::map<std::string, std::string> crowded = {{"ULTRASND", "240,3,3,5,5"}};
  for (int i = 0; i < 4000; ++i) crowded["A" + std::to_string(10000 + i)] = "xyz";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* says;  // nullptr: no hint
    bool believed = true;  // the intro finds ULTRASND, so it looks for a song
  } cases[] = {
      {"another port", {}, {{"ULTRASND", "220,3,3,5,5"}},
       "intro: ULTRASND names port 220, but the emulated card is at 240 (set by --gus-port), so the intro runs "
       "without sound; set it to the card's port, DMA and IRQ settings, for example ULTRASND=240,3,3,5,5\n"},
      {"the card moved", {"--gus-port", "260"}, {{"ULTRASND", "240,3,3,5,5"}},
       "ULTRASND names port 240, but the emulated card is at 260 (set by --gus-port)"},
      {"letters", {}, {{"ULTRASND", "abc"}}, "ULTRASND=\"abc\" names no port (the intro reads it as 220)"},
      {"empty", {}, {{"ULTRASND", ""}}, "ULTRASND=\"\" names no port (the intro reads it as 200)"},
      {"a hex digit the intro reads as decimal", {"--gus-port", "2A0"}, {{"ULTRASND", "2A0"}},
       "ULTRASND names port 2A0, which the intro reads as 210 (it takes the middle digit for a decimal one), but "
       "the emulated card is at 2A0 (set by --gus-port), so the intro runs without sound; the intro reaches only a "
       "card at 200 to 290"},
      {"left out of DOS's block", {}, crowded,
       "ULTRASND did not fit in DOS's environment block, so the intro runs without sound", false},
      {"the card's port", {"--gus-port", "260"}, {{"ULTRASND", "260,3,3,5,5"}}, nullptr},
      {"no card in the machine", {"--no-gus"}, {{"ULTRASND", "220"}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"--headless", "--dir", dir.path().string(), "--max-seconds", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_executable("intro", args, c.env);
    // No song here: a card the intro believes in makes it look for one (2); without one
    // it runs its silent sequence until the time limit.
    EXPECT_EQ(r.exit_code, c.believed ? 2 : 124) << r.standard_error;
    EXPECT_EQ(r.standard_output, c.believed ? "" : "Ooops... no GUS.\r\n");
    if (c.says)
      EXPECT_TRUE(says(r.standard_error, c.says)) << r.standard_error;
    else
      EXPECT_FALSE(says(r.standard_error, "without sound")) << r.standard_error;
  }
}

// Given an environment of many variables beyond DOS's block, then the line saying so
// names the first few and counts the rest, whatever their number.
TEST(UserHints, TheLeftOutLineNamesAFewAndCountsTheRest) {
  TempDir dir;
  std::map<std::string, std::string> env = {{"AAA", std::string(32000, 'a')}};
  for (int i = 0; i < 1000; ++i) env["V" + std::to_string(1000 + i)] = "value";
  const auto r = run_executable("intro", {"--headless", "--dir", dir.path().string(), "--max-seconds", "1"}, env);
  const std::string head = "intro: the environment does not fit DOS's 32 KB block; left out:";
  const std::size_t at = r.standard_error.find(head);
  ASSERT_NE(at, std::string::npos) << r.standard_error.substr(0, 500);
  std::istringstream rest(r.standard_error.substr(at + head.size(), r.standard_error.find('\n', at) - at - head.size()));
  std::vector<std::string> words;
  for (std::string w; rest >> w;) words.push_back(w);
  ASSERT_EQ(words.size(), 7u) << r.standard_error.substr(0, 500);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(words[i].starts_with("V1")) << words[i];
  EXPECT_EQ(words[4], "and");
  EXPECT_EQ(words[6], "more");
  // The rest counted: those of the thousand that did not fit but the four named.
  EXPECT_GT(std::stoi(words[5]), 900);
  EXPECT_LT(std::stoi(words[5]), 996);
  EXPECT_LT(r.standard_error.size(), 600u);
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
