// The song builder: the score language puts every note, volume and effect where it says
// and refuses mistakes with their line; the synthesised instruments loop without a seam
// and end without a click; and the real song is a module the intro's loader accepts, that
// reaches row 63 of its second order position, keeps one pulse into its restart, passes
// its loops' ends on the card without a step and plays in independent players as it is,
// for as long as its score says. (How it fits the visual sequence: song_timing_test.)
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/executable.h"
#include "tests/support/required_tool.h"
#include "tools/s3m_writer/s3m_writer.h"
#include "tools/song_builder/score.h"
#include "tools/song_builder/synth.h"

namespace {

using testing_support::run_executable;
using testing_support::TempDir;
using Bytes = std::vector<std::uint8_t>;

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string score_path = std::string(MOLK_ASSETS_DIR) + "/song/molk20.score";

// A two-channel score around which the cases below are written.
std::string small_score(const std::string& phrases, const std::string& pattern_lines) {
  return "title \"t\"\nchannel drum L 3\nchannel tune R 12\n"
         "instrument kick kick 60\ninstrument lead lead 40\ninstrument soft lead 10\n" +
         phrases + "pattern p\n" + pattern_lines + "end\norder p\n";
}

const s3m_writer::Cell* cell_at(const s3m_writer::Module& m, std::size_t pattern, std::size_t row, int channel) {
  for (const auto& c : m.patterns.at(pattern).rows.at(row)) {
    if (c.channel == channel) return &c;
  }
  return nullptr;
}

TEST(SongScore, PhrasesLandTransposedRepeatedCutAndRevoiced) {
  // Given phrases using each form of the score: sharps, repeats, empty runs, effects,
  // volumes, and a pattern that transposes, revoices and cuts them
  const auto m =
      song::build_module(small_score("phrase beat kick\n  C-4*2 .2 C#4/v20/Q03 # a comment, and C#4 is a sharp\nend\n"
                                     "phrase line lead\n  A-4/H24 --/G10 == . B-4/@kick --/v40 C-5/v40/@kick\nend\n",
                                     "  drum beat beat:3\n  tune line+3@soft\n"),
                         "small.score");
  // Then the cells are where the score put them
  ASSERT_EQ(m.patterns.size(), 1u);
  const auto* r0 = cell_at(m, 0, 0, 0);
  ASSERT_NE(r0, nullptr);
  EXPECT_EQ(r0->note, s3m_writer::note(4, 0));
  EXPECT_EQ(r0->instrument, 1);
  EXPECT_NE(cell_at(m, 0, 1, 0), nullptr) << "C-4*2 repeats the row";
  EXPECT_EQ(cell_at(m, 0, 2, 0), nullptr);
  const auto* sharp = cell_at(m, 0, 4, 0);
  ASSERT_NE(sharp, nullptr);
  EXPECT_EQ(sharp->note, s3m_writer::note(4, 1));
  EXPECT_EQ(sharp->volume, 20);
  EXPECT_EQ(sharp->command, s3m_writer::command('Q'));
  EXPECT_EQ(sharp->info, 0x03);
  EXPECT_NE(cell_at(m, 0, 6, 0), nullptr) << "the second beat starts at row 5";
  EXPECT_EQ(cell_at(m, 0, 8, 0), nullptr) << "beat:3 keeps only three rows";
  // the tune: +3 semitones, on the soft instrument unless a note names its own
  const auto* a = cell_at(m, 0, 0, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->note, s3m_writer::note(5, 0));
  EXPECT_EQ(a->instrument, 3);
  EXPECT_EQ(a->command, s3m_writer::command('H'));
  const auto* porta = cell_at(m, 0, 1, 1);
  ASSERT_NE(porta, nullptr);
  EXPECT_FALSE(porta->note.has_value());
  EXPECT_EQ(porta->command, s3m_writer::command('G'));
  EXPECT_EQ(cell_at(m, 0, 2, 1)->note, s3m_writer::note_cut);
  EXPECT_EQ(cell_at(m, 0, 4, 1)->note, s3m_writer::note(5, 2));
  EXPECT_EQ(cell_at(m, 0, 4, 1)->instrument, 1);
  // its volumes scaled from the lead's 40 to the soft one's 10, but not those of a note on its own instrument
  EXPECT_EQ(cell_at(m, 0, 5, 1)->volume, 10);
  EXPECT_EQ(cell_at(m, 0, 6, 1)->volume, 40);
  // and the channels sit on their sides with their own pans, the order list ends marked
  EXPECT_EQ(m.channel_settings[0], 0);
  EXPECT_EQ(m.channel_settings[1], 8);
  EXPECT_EQ(m.channel_settings[2], s3m_writer::channel_disabled);
  EXPECT_EQ((*m.pan_table)[1], s3m_writer::pan_table_entry_valid | 12);
  EXPECT_EQ(m.orders, (std::vector<std::uint8_t>{0, s3m_writer::order_end}));
}

struct ScoreMistake {
  const char* name;
  std::string score;
  const char* expected;
};

class SongScoreMistakes : public ::testing::TestWithParam<ScoreMistake> {};

TEST_P(SongScoreMistakes, AreRefusedWithTheirLine) {
  try {
    song::build_module(GetParam().score, "bad.score");
    FAIL() << "accepted";
  } catch (const song::ScoreError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().expected), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SongScoreMistakes,
    ::testing::Values(
        ScoreMistake{"past_row_63", small_score("phrase long kick\n  .40\nend\n", "  drum long long\n"),
                     "bad.score:11: pattern 'p', channel 'drum': the phrases run past row 63"},
        ScoreMistake{"unknown_phrase", small_score("", "  drum nothing\n"),
                     "bad.score:8: pattern 'p': no phrase called 'nothing'"},
        ScoreMistake{"unknown_channel", small_score("", "  bongo\n"), "no channel called 'bongo'"},
        ScoreMistake{"bad_note", small_score("phrase x kick\n  H-4\nend\n", ""), "bad.score:8: 'H-4' is not a note"},
        ScoreMistake{"bad_effect", small_score("phrase x kick\n  C-4/Q3\nend\n", ""),
                     "an effect is a letter and two hex"},
        ScoreMistake{"volume_range", small_score("phrase x kick\n  C-4/v65\nend\n", ""), "volume 0 to 64"},
        ScoreMistake{"unknown_recipe", "instrument bell gong 40\n", "bad.score:1: no instrument recipe called 'gong'"},
        ScoreMistake{"unknown_keyword", "tempi 125\n", "bad.score:1: unknown keyword 'tempi'"},
        ScoreMistake{"channel_twice", "channel a L 1\nchannel a R 2\n", "bad.score:2: channel 'a' is named twice"},
        ScoreMistake{"pan_range", "channel a L 16\n", "pan must be 0 to 15"},
        ScoreMistake{"transposed_off_the_scale", small_score("phrase x lead\n  B-7\nend\n", "  tune x+1\n"),
                     "outside C-0 to B-7"},
        ScoreMistake{"phrase_without_end", "instrument k kick 1\nphrase x k\n  C-4\n", "phrase 'x' has no 'end'"},
        ScoreMistake{"nine_on_one_side",
                     "channel a L 1\nchannel b L 1\nchannel c L 1\nchannel d L 1\nchannel e L 1\nchannel f L 1\n"
                     "channel g L 1\nchannel h L 1\nchannel i L 1\ninstrument k kick 1\npattern p\nend\norder p\n",
                     "at most 8 channels on each side"},
        ScoreMistake{"no_order_list", "channel a L 1\n", "the score has no order list"}),
    [](const ::testing::TestParamInfo<ScoreMistake>& param_info) { return std::string(param_info.param.name); });

// --- instruments --------------------------------------------------------------------------

class Recipes : public ::testing::TestWithParam<std::string> {};

TEST_P(Recipes, AreRepeatableAndJoinWithoutClicks) {
  const song::SynthSample s = song::synthesise(GetParam());
  // the same bytes on every build
  EXPECT_EQ(s.data, song::synthesise(GetParam()).data);
  ASSERT_GT(s.data.size(), 100u);
  int peak = 0;
  for (std::int8_t v : s.data) peak = std::max(peak, std::abs(static_cast<int>(v)));
  EXPECT_GE(peak, 90) << "uses the 8 bits it has";
  if (s.loops) {
    // A loop over whole 128-sample cycles, so the step from its end back to its start is
    // no bigger than a step inside it.
    EXPECT_EQ(s.loop_end, s.data.size());
    EXPECT_EQ((s.loop_end - s.loop_begin) % 128, 0u);
    int largest_step = 0;
    for (std::size_t i = s.loop_begin + 1; i < s.loop_end; ++i) {
      largest_step = std::max(largest_step, std::abs(s.data[i] - s.data[i - 1]));
    }
    EXPECT_LE(std::abs(s.data[s.loop_begin] - s.data[s.loop_end - 1]), largest_step);
  } else {
    // a one-shot fades to silence instead of stopping on a step
    EXPECT_LE(std::abs(static_cast<int>(s.data.back())), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(All, Recipes, ::testing::ValuesIn(song::recipe_names()));

// --- the song -------------------------------------------------------------------------------

struct Song {
  s3m_writer::Module module = song::build_module(read_text(score_path), score_path);
  Bytes bytes = s3m_writer::write_module(module);
};

const Song& the_song() {
  static const Song song;
  return song;
}

std::uint16_t u16_at(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

TEST(TheSong, PassesEveryHeaderCheckOfTheLoader) {
  const Bytes& b = the_song().bytes;
  EXPECT_EQ(b.at(0x1D), 16) << "file type";
  const std::uint16_t orders = u16_at(b, 0x20) & 0xFFFE;
  EXPECT_NE(orders, 0);
  EXPECT_NE(u16_at(b, 0x22), 0);
  EXPECT_NE(u16_at(b, 0x24), 0);
  EXPECT_TRUE(u16_at(b, 0x2A) == 1 || u16_at(b, 0x2A) == 2);
  // enabled channels first, each setting below 16, at most 14 so the card mixes at 44100 Hz
  int enabled = 0;
  bool disabled_seen = false;
  for (std::size_t c = 0; c < 32; ++c) {
    const std::uint8_t s = b.at(0x40 + c);
    if (s & 0x80) {
      disabled_seen = true;
      continue;
    }
    EXPECT_FALSE(disabled_seen) << "enabled channel " << c << " after a disabled one";
    EXPECT_LT(s, 16);
    ++enabled;
  }
  EXPECT_GE(enabled, 1);
  EXPECT_LE(enabled, 14);
  // every instrument a plain 8-bit sampled one
  for (std::size_t k = 0; k < u16_at(b, 0x22); ++k) {
    const std::size_t at = std::size_t{u16_at(b, 0x60 + orders + 2 * k)} * 16;
    EXPECT_EQ(b.at(at), 1) << "instrument " << k;
    EXPECT_EQ(b.at(at + 0x1E), 0) << "packing of instrument " << k;
    EXPECT_EQ(b.at(at + 0x1F) & 0x04, 0) << "16-bit instrument " << k;
  }
  EXPECT_LT(b.size(), 400u * 1024u);
}

// The playing time through the order list, with the speed and tempo changes on the way;
// a break to row 0 ends its pattern (the song uses no other break and no jump).
double seconds_through_orders(const s3m_writer::Module& m) {
  double seconds = 0.0;
  int speed = m.speed;
  int tempo = m.tempo;
  for (std::uint8_t order : m.orders) {
    if (order == s3m_writer::order_end) break;
    if (order == s3m_writer::order_skip) continue;
    for (const auto& row : m.patterns.at(order).rows) {
      bool breaks = false;
      for (const auto& c : row) {
        if (c.command == s3m_writer::command('A') && c.info > 0) speed = c.info;
        if (c.command == s3m_writer::command('T') && c.info >= 0x20) tempo = c.info;
        if (c.command == s3m_writer::command('C')) {
          EXPECT_EQ(c.info, 0) << "a break to a later row";
          breaks = true;
        }
        EXPECT_NE(c.command, s3m_writer::command('B')) << "a position jump";
      }
      seconds += speed * 2.5 / tempo;
      if (breaks) break;
    }
  }
  return seconds;
}

TEST(TheSong, ReachesRow63OfItsSecondPosition) {
  const auto& m = the_song().module;
  ASSERT_GE(m.orders.size(), 2u);
  // Positions 0 and 1 are real patterns; neither breaks or jumps, so position 1 starts at
  // its row 0 and plays through row 63, where the closing's fade ends.
  for (std::size_t position : {0u, 1u}) {
    const std::uint8_t p = m.orders[position];
    ASSERT_LT(p, m.patterns.size());
    ASSERT_EQ(m.patterns[p].rows.size(), 64u);
    for (const auto& row : m.patterns[p].rows) {
      for (const auto& c : row) {
        EXPECT_NE(c.command, s3m_writer::command('B')) << "position " << position;
        EXPECT_NE(c.command, s3m_writer::command('C')) << "position " << position;
        const bool pattern_loop_or_delay =
            c.command == s3m_writer::command('S') && ((c.info >> 4) == 0xB || (c.info >> 4) == 0xE);
        EXPECT_FALSE(pattern_loop_or_delay) << "position " << position;
      }
    }
  }
}

// The order list's end leads back into position 0 as one piece: the beat never slows
// (speed 6 at four rows to the beat or speed 3 at eight, one tempo), no break or jump
// cuts a phrase short, and every pattern lasts whole beats, so the return lands on one.
TEST(TheSong, KeepsOnePulseAcrossTheReturnToItsStart) {
  const auto& m = the_song().module;
  constexpr int ticks_per_beat = 24;
  int speed = m.speed;
  EXPECT_EQ(speed, 6);
  for (std::uint8_t order : m.orders) {
    if (order == s3m_writer::order_end) break;
    int ticks = 0;
    for (const auto& row : m.patterns.at(order).rows) {
      for (const auto& c : row) {
        if (c.command == s3m_writer::command('A')) {
          EXPECT_TRUE(c.info == 6 || c.info == 3) << "speed " << int{c.info} << " in pattern " << int{order};
          speed = c.info;
        }
        if (c.command == s3m_writer::command('T')) {
          EXPECT_EQ(c.info, m.tempo) << "pattern " << int{order};
        }
        EXPECT_NE(c.command, s3m_writer::command('B')) << "pattern " << int{order};
        EXPECT_NE(c.command, s3m_writer::command('C')) << "pattern " << int{order};
      }
      ticks += speed;
    }
    EXPECT_EQ(ticks % ticks_per_beat, 0) << "pattern " << int{order} << " ends off the beat";
  }
}

TEST(TheSong, UsesThePlayersEffectsAndLeavesGlobalVolumeToTheFade) {
  std::set<std::string> used;
  for (const auto& pattern : the_song().module.patterns) {
    for (const auto& row : pattern.rows) {
      for (const auto& c : row) {
        if (!c.command) continue;
        std::string name(1, static_cast<char>('A' + *c.command - 1));
        if (name == "S") name += "0123456789ABCDEF"[c.info >> 4];
        used.insert(name);
      }
    }
  }
  // The closing lowers the global volume row by row; a V in the song would undo that.
  EXPECT_EQ(used.count("V"), 0u);
  for (const char* effect : {"A", "T", "D", "E", "F", "G", "H", "J", "O", "Q", "SC", "SD", "S8"}) {
    EXPECT_EQ(used.count(effect), 1u) << effect << " unused";
  }
}

// The intro's player stops the voice on a key off and leaves its volume, so a looping
// sample would hold its last value: a thump, then an offset. The song silences by volume.
TEST(TheSong, SilencesNotesByVolumeNeverByKeyOff) {
  for (std::size_t p = 0; p < the_song().module.patterns.size(); ++p) {
    for (std::size_t r = 0; r < the_song().module.patterns[p].rows.size(); ++r) {
      for (const auto& c : the_song().module.patterns[p].rows[r]) {
        EXPECT_NE(c.note, s3m_writer::note_cut) << "pattern " << p << " row " << r << " channel " << int{c.channel};
      }
    }
  }
}

TEST(TheSong, FileBesideTheProgramsIsTheScoreBuiltAgain) {
  ASSERT_TRUE(std::filesystem::exists(MOLK_SONG_FILE)) << "the build writes " << MOLK_SONG_FILE;
  const std::string on_disk = read_text(MOLK_SONG_FILE);
  const Bytes& fresh = the_song().bytes;
  EXPECT_EQ(Bytes(on_disk.begin(), on_disk.end()), fresh);
}

// The card interpolates from a loop's last byte into the next byte in its memory, where
// the samples lie back to back. Read from the card as the intro left it: every loop of
// the song is followed there by its own first byte, so a pass over the loop's end steps
// exactly as the loop does and never towards the next instrument's first byte.
TEST(TheSong, LoopsPassTheirEndOnTheCardAsTheyJoinInTheirOwnData) {
  TempDir dir;
  const auto dump = dir / "card.bin";
  const auto run = run_executable("intro",
                                  {"--headless", "--dir", std::filesystem::path(MOLK_SONG_FILE).parent_path().string(),
                                   "--dump-card-memory", dump.string()},
                                  {{"ULTRASND", "240,3,3,5,5"}});
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const std::string card = read_text(dump);
  ASSERT_EQ(card.size(), 1u << 20);
  const auto card_byte = [&](std::size_t at) { return static_cast<int>(static_cast<std::int8_t>(card.at(at))); };
  int looped = 0;
  std::size_t start = 0;  // the loader puts the samples back to back from address 0
  for (const auto& ins : the_song().module.instruments) {
    for (std::size_t i = 0; i < ins.data.size(); ++i) {
      ASSERT_EQ(static_cast<std::uint8_t>(card.at(start + i)), ins.data[i]) << ins.name << " byte " << i;
    }
    if (ins.flags & s3m_writer::sample_loops) {
      ++looped;
      ASSERT_LT(ins.loop_end, ins.data.size()) << ins.name << ": its loop's next byte is the next instrument's";
      int largest_step = 0;
      for (std::size_t i = start + ins.loop_begin + 1; i < start + ins.loop_end; ++i) {
        largest_step = std::max(largest_step, std::abs(card_byte(i) - card_byte(i - 1)));
      }
      const std::size_t last = start + ins.loop_end - 1;
      EXPECT_EQ(card_byte(last + 1), card_byte(start + ins.loop_begin)) << ins.name;
      EXPECT_LE(std::abs(card_byte(last + 1) - card_byte(last)), largest_step) << ins.name;
    }
    start += ins.data.size();
  }
  EXPECT_GE(looped, 4) << "bass, lead, pad and chip loop";
}

std::string command_output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    pclose(pipe);
  }
  return text;
}

TEST(TheSong, IndependentPlayersLoadItAsWritten) {
  const testing_support::ModulePlayers players = testing_support::module_players();
  if (testing_support::missing(players)) return;
  const std::string file = std::string("'") + MOLK_SONG_FILE + "'";
  const int channels =
      32 - static_cast<int>(std::count(the_song().module.channel_settings.begin(),
                                       the_song().module.channel_settings.end(), s3m_writer::channel_disabled));
  if (players.openmpt123) {
    const std::string out = command_output("openmpt123 --info " + file);
    EXPECT_NE(out.find("Type.......: s3m"), std::string::npos) << out;
    EXPECT_NE(out.find("Channels...: " + std::to_string(channels)), std::string::npos) << out;
    // the same length as the score gives, breaks and speed changes included
    const std::size_t at = out.find("Duration...: ");
    ASSERT_NE(at, std::string::npos) << out;
    const double minutes = std::stod(out.substr(at + 13, 2));
    const double seconds = std::stod(out.substr(at + 16, 6));
    EXPECT_NEAR(minutes * 60 + seconds, seconds_through_orders(the_song().module), 0.05) << out;
    EXPECT_EQ(out.find("arning"), std::string::npos) << out;
  }
  if (players.xmp) {
    const std::string out = command_output("xmp --load-only " + file);
    EXPECT_NE(out.find("Module type  : Scream Tracker 3"), std::string::npos) << out;
    EXPECT_NE(out.find("Channels     : " + std::to_string(channels)), std::string::npos) << out;
    EXPECT_EQ(out.find("arning"), std::string::npos) << out;
  }
}

}  // namespace
