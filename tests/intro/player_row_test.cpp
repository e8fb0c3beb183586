// Row processing: how a cell's note, instrument and volume columns change the channel.
#include <gtest/gtest.h>

#include "intro/player/effect_codes.h"
#include "tests/intro/player_harness.h"

namespace {

using namespace player_testing;
namespace fx = intro::effect;

struct PeriodCase {
  unsigned semitone;
  unsigned octave;
  std::uint16_t period;
};

// The table's octave-4 periods, shifted by octave; semitones past the table's end are
// those of the octave above.
TEST(PlayerRow, NotePeriods) {
  const PeriodCase cases[] = {{C, 4, 1712}, {C, 5, 856},  {B, 3, 1814}, {C, 0, 27392}, {B, 7, 113}, {A, 4, 1016},
                              {12, 4, 856}, {13, 4, 808}, {14, 4, 762}, {15, 7, 90},   {26, 4, 381}};
  for (const auto& c : cases)
    EXPECT_EQ(intro::note_period(c.semitone, c.octave), c.period) << c.semitone << "/" << c.octave;
}

// Given a cell with a note, the channel's period, base and previous period follow it.
TEST(PlayerRow, NoteSetsPeriodsAndRemembersTheNote) {
  const PlayerRun run = play(song_with({{0, 0, cell(note(C, 4), 1)}, {1, 0, cell(note(B, 3), 1)}}), 7);
  const auto& ch = run.channel(6, 0);
  EXPECT_EQ(ch.period, 1814);
  EXPECT_EQ(ch.base_period, 1814);
  EXPECT_EQ(ch.previous_period, 1712);
  EXPECT_EQ(ch.last_note, note(B, 3));
}

// Given an invalid semitone nibble (14) in a cell, it plays as the semitone of the
// octave above instead of reading past the table.
TEST(PlayerRow, SemitoneBeyondBPlaysInTheNextOctave) {
  const PlayerRun run = play(song_with({{0, 0, cell(static_cast<std::uint8_t>((14 << 4) | (4 << 1)), 1)}}), 1);
  EXPECT_EQ(run.channel(0, 0).period, 762);
}

// Instrument numbers: none given plays the channel's last one (instrument 1 at first);
// an instrument without a sample stops the voice and stays the channel's; a number
// beyond the table behaves the same way.
TEST(PlayerRow, InstrumentColumn) {
  InstrumentLayout quiet;
  quiet.volume = 20;
  InstrumentLayout empty;
  empty.present = false;
  const std::vector<InstrumentLayout> instruments = {InstrumentLayout{}, quiet, empty};
  struct Case {
    const char* what;
    PatternSpec cells;
    int index;
    bool stopped;
    std::uint8_t volume;
  };
  const std::vector<Case> cases = {
      {"first note without instrument", {{0, 0, cell(note(C, 4), 0)}}, 0, false, 64},
      {"later note without instrument", {{0, 0, cell(note(C, 4), 2)}, {1, 0, cell(note(D, 4), 0)}}, 1, false, 20},
      {"instrument without sample", {{0, 0, cell(note(C, 4), 3)}}, 2, true, 64},
      {"it stays the channel's", {{0, 0, cell(note(C, 4), 3)}, {1, 0, cell(note(D, 4), 0)}}, 2, true, 64},
      {"number beyond the table", {{0, 0, cell(note(C, 4), 9)}}, 8, true, 64},
      {"that one stays too", {{0, 0, cell(note(C, 4), 9)}, {1, 0, cell(note(D, 4), 0)}}, 8, true, 64},
  };
  for (const auto& c : cases) {
    const PlayerRun run = play(song_with(c.cells, instruments), 7);
    const int tick = c.cells.size() > 1 ? 6 : 0;
    EXPECT_EQ(run.channel(tick, 0).instrument_index, c.index) << c.what;
    EXPECT_EQ(run.channel(tick, 0).channel_volume, c.volume) << c.what;
    if (c.stopped) {
      EXPECT_EQ(run.voice(tick, 0), "00=02 ~ =02") << c.what;
    } else {
      EXPECT_NE(run.voice(tick, 0).find("0d=00"), std::string::npos) << c.what << ": " << run.voice(tick, 0);
    }
  }
}

// Volume column: alone it only changes the channel volume; with a note it overrides the
// default; a note without it takes the instrument's default; above 64 it counts as 64.
TEST(PlayerRow, VolumeColumn) {
  InstrumentLayout instrument;
  instrument.volume = 40;
  struct Case {
    const char* what;
    PatternSpec cells;
    std::uint8_t volume;
    std::string writes_on_row_1;
  };
  const std::vector<Case> cases = {
      {"volume alone", {{0, 0, cell(note(C, 4), 1)}, {1, 0, volume_only(32)}}, 32, "09=eff0 ~ =eff0"},
      {"volume 0 with a note", {{1, 0, cell(note(C, 4), 1, 0)}}, 0, ""},
      {"note takes the default", {{1, 0, cell(note(C, 4), 1)}}, 40, ""},
      {"volume above 64", {{0, 0, cell(note(C, 4), 1)}, {1, 0, volume_only(99)}}, 64, "09=ffff ~ =ffff"},
  };
  for (const auto& c : cases) {
    const PlayerRun run = play(song_with(c.cells, {instrument}), 7);
    EXPECT_EQ(run.channel(6, 0).channel_volume, c.volume) << c.what;
    if (!c.writes_on_row_1.empty()) {
      EXPECT_EQ(run.voice(6, 0), c.writes_on_row_1) << c.what;
    }
  }
  // A note with volume 0 starts silent: ramp end 0.
  const PlayerRun silent = play(song_with({{0, 0, cell(note(C, 4), 1, 0)}}), 1);
  EXPECT_NE(silent.voice(0, 0).find("09=0000 ~ =0000 06=2f 07=03 08=00 00=00"), std::string::npos);
}

// Given an instrument number without a note, nothing changes.
TEST(PlayerRow, InstrumentWithoutNoteChangesNothing) {
  PatternSpec cells = {{0, 0, cell(note(C, 4), 1)}, {1, 0, cell(intro::note_none, 2)}};
  InstrumentLayout other;
  other.volume = 10;
  const PlayerRun run = play(song_with(cells, {InstrumentLayout{}, other}), 7);
  EXPECT_EQ(run.channel(6, 0).instrument_index, 0);
  EXPECT_EQ(run.channel(6, 0).channel_volume, 64);
  EXPECT_EQ(run.voice(6, 0), "");
}

// Given a key-off, the voice stops and instrument, period and note stay; the next pitch
// effect writes frequency and voice control, which lets the voice run on.
TEST(PlayerRow, KeyOffThenPitchEffectRunsTheVoiceOn) {
  PatternSpec cells = {
      {0, 0, cell(note(C, 4), 1)}, {1, 0, cell(intro::note_key_off)}, {2, 0, effect_only(fx::portamento, 0)}};
  const PlayerRun run = play(song_with(cells, {InstrumentLayout{}}), 14);
  EXPECT_EQ(run.voice(6, 0), "00=02 ~ =02");
  EXPECT_EQ(run.channel(6, 0).period, 1712);
  EXPECT_EQ(run.channel(6, 0).last_note, note(C, 4));
  EXPECT_EQ(run.voice(13, 0), "01=00c2 00=00 ~ =00");  // period 1716
}

}  // namespace
