// Effect dispatch and the control effects: global volume, pan, note cut, note delay,
// sample offset, retrigger, and the codes that are accepted but do nothing. Speed,
// tempo, breaks and jumps are in the position and timer tests.
#include <gtest/gtest.h>

#include "intro/player/effect_codes.h"
#include "tests/intro/player_harness.h"

namespace {

using namespace player_testing;
namespace fx = intro::effect;

bool starts_note(const std::string& voice_writes) { return voice_writes.find("0d=00") != std::string::npos; }

// The player ticks of the first row on which channel 0 started a note.
std::vector<int> note_starts(const PlayerRun& run, int ticks) {
  std::vector<int> out;
  for (int k = 0; k < ticks; ++k)
    if (starts_note(run.voice(k, 0))) out.push_back(k);
  return out;
}

// Given a global volume effect on channel 1, channel 0 on the same tick still uses the
// old value and channel 2 the new one; it sets no flag; values above 64 count as 64.
TEST(PlayerEffects, GlobalVolumeIsHeardAtTheNextVolumeChange) {
  struct Case {
    std::uint8_t parameter;
    std::uint8_t global_volume;
    const char* ramp_end_after;
  };
  const Case cases[] = {{32, 32, "08=ec"}, {100, 64, "08=fc"}, {0, 0, "08=00"}};
  for (const auto& c : cases) {
    const PlayerRun run = play(song_with({{0, 0, cell(note(C, 4), 1)},
                                          {0, 1, effect_only(fx::global_volume, c.parameter)},
                                          {0, 2, cell(note(C, 4), 1)}}),
                               1);
    EXPECT_EQ(run.ticks[0].global_volume, c.global_volume);
    EXPECT_NE(run.voice(0, 0).find("08=fc"), std::string::npos);
    EXPECT_NE(run.voice(0, 2).find(c.ramp_end_after), std::string::npos) << int{c.parameter};
    EXPECT_EQ(run.voice(0, 1), "");
    EXPECT_EQ(run.channel(0, 1).change_flags, 0);
  }
}

// Given a pan effect, the pan register is written on every tick of its row; above 15
// it is 15.
TEST(PlayerEffects, PanIsWrittenOnEveryTick) {
  for (const auto& [parameter, written] : {std::pair{5, "0c=05"}, std::pair{15, "0c=0f"}, std::pair{40, "0c=0f"}}) {
    const PlayerRun run = play(song_with({{0, 1, effect_only(fx::pan, static_cast<std::uint8_t>(parameter))}}), 6);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(run.voice(k, 1), written) << parameter;
  }
}

// Given a note cut, the channel volume becomes 0 on the tick equal to its parameter,
// while the voice runs on; at or above the speed nothing happens.
TEST(PlayerEffects, NoteCut) {
  struct Case {
    std::uint8_t parameter;
    int cut_tick;  // -1: never
  };
  const Case cases[] = {{0, 0}, {3, 3}, {6, -1}, {9, -1}};
  for (const auto& c : cases) {
    const PlayerRun run = play(song_with({{0, 0, cell(note(C, 4), 1, 0xFF, fx::note_cut, c.parameter)}}), 6);
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(run.channel(k, 0).channel_volume, c.cut_tick >= 0 && k >= c.cut_tick ? 0 : 64)
          << int{c.parameter} << " " << k;
      if (k == c.cut_tick && k > 0) {
        EXPECT_EQ(run.voice(k, 0), "09=0000 ~ =0000");
      }
    }
  }
}

// Note delay by table: the note starts on the tick equal to the parameter; on a row
// without a note the previous note restarts then; at or above the speed nothing starts.
TEST(PlayerEffects, NoteDelay) {
  struct Case {
    const char* what;
    PatternSpec cells;
    std::vector<int> starts;
  };
  const std::vector<Case> cases = {
      {"delay 2", {{0, 0, cell(note(C, 4), 1, 0xFF, fx::note_delay, 2)}}, {2}},
      {"delay 0", {{0, 0, cell(note(C, 4), 1, 0xFF, fx::note_delay, 0)}}, {0}},
      {"delay past the row", {{0, 0, cell(note(C, 4), 1, 0xFF, fx::note_delay, 6)}}, {}},
      {"row without note", {{0, 0, cell(note(C, 4), 1)}, {1, 0, effect_only(fx::note_delay, 4)}}, {0, 10}},
  };
  for (const auto& c : cases) {
    const PlayerRun run = play(song_with(c.cells), 12);
    EXPECT_EQ(note_starts(run, 12), c.starts) << c.what;
  }
}

// Given a delayed note that replaces a sounding one, the old sound goes on until the
// new note starts; the cell's volume reaches the running voice on tick 0.
TEST(PlayerEffects, NoteDelayKeepsTheOldSoundUntilItsTick) {
  const PlayerRun run =
      play(song_with({{0, 0, cell(note(C, 4), 1)}, {1, 0, cell(note(G, 4), 1, 32, fx::note_delay, 2)}}), 9);
  EXPECT_EQ(run.voice(6, 0), "09=eff0 ~ =eff0");
  EXPECT_EQ(run.voice(7, 0), "");
  EXPECT_TRUE(starts_note(run.voice(8, 0)));
  EXPECT_EQ(run.channel(8, 0).period, 1140);
}

// Given a sample offset, it holds on tick 0 only and is cleared from tick 1; with speed
// 1 nothing clears it and later note starts use it too.
TEST(PlayerEffects, SampleOffsetLastsForItsNoteStart) {
  InstrumentLayout instrument;
  instrument.length = 20000;
  const PlayerRun run = play(song_with({{0, 0, cell(note(C, 4), 1, 0xFF, fx::sample_offset, 0x20)}}, {instrument}), 2);
  EXPECT_EQ(run.channel(0, 0).sample_offset, 8192);
  EXPECT_EQ(run.channel(1, 0).sample_offset, 0);

  SongLayout fast = song_with({{0, 0, cell(note(C, 4), 1, 0xFF, fx::sample_offset, 0x60)}, {1, 0, cell(note(D, 4), 1)}},
                            {instrument});
  fast.speed = 1;
  const PlayerRun later = play(fast, 2);
  EXPECT_EQ(later.channel(0, 0).sample_offset, 4577);
  EXPECT_NE(later.voice(1, 0).find("0b=c200 0a=0043"), std::string::npos) << later.voice(1, 0);
}

// An offset at or beyond the distance from the sample's start to its end wraps back by
// that distance once; one short of it stands as it is.
TEST(PlayerEffects, SampleOffsetAtOrBeyondTheSampleWrapsOnce) {
  struct Case {
    std::uint32_t length;  // so the distance from start to end is one less
    std::uint8_t parameter;
    std::uint16_t offset;
  };
  const Case cases[] = {
      {8194, 0x20, 8192},  // one short of the distance
      {8193, 0x20, 0},     // exactly the distance
      {8192, 0x20, 1},     // one beyond
      {4097, 0x20, 4096},  // twice the distance: wrapped only once
  };
  for (const Case& c : cases) {
    InstrumentLayout instrument;
    instrument.length = c.length;
    const PlayerRun run =
        play(song_with({{0, 0, cell(note(C, 4), 1, 0xFF, fx::sample_offset, c.parameter)}}, {instrument}), 1);
    EXPECT_EQ(run.channel(0, 0).sample_offset, c.offset) << "length " << c.length;
  }
}

// Retrigger by table: the note restarts on ticks 0, x, 2x, ... below the speed.
TEST(PlayerEffects, Retrigger) {
  struct Case {
    std::uint8_t parameter;
    std::vector<int> starts;
  };
  const Case cases[] = {{0x03, {0, 3}}, {0x00, {0}}, {0x02, {0, 2, 4}}, {0xF1, {0, 1, 2, 3, 4, 5}}, {0x07, {0}}};
  for (const auto& c : cases) {
    const PlayerRun run = play(song_with({{0, 0, cell(note(C, 4), 1, 0xFF, fx::retrigger, c.parameter)}}), 6);
    EXPECT_EQ(note_starts(run, 6), c.starts) << std::hex << int{c.parameter};
  }
}

// Given a key-off with a retrigger in one cell, tick 0 fades and stops the old sound;
// new_note survives and on tick 1 the previous instrument starts again at its period.
TEST(PlayerEffects, KeyOffWithRetriggerRestartsOnTheNextTick) {
  const PlayerRun run = play(
      song_with({{0, 0, cell(note(E, 4), 1)}, {1, 0, cell(intro::note_key_off, 0, 0xFF, fx::retrigger, 0x00)}}), 8);
  EXPECT_EQ(run.voice(6, 0), "0d=03 06=3f 07=03 08=ff 0d=40 00=02 ~ =02");
  EXPECT_EQ(run.channel(6, 0).change_flags & intro::new_note, intro::new_note);
  EXPECT_TRUE(starts_note(run.voice(7, 0)));
  EXPECT_NE(run.voice(7, 0).find("01=00f5"), std::string::npos) << run.voice(7, 0);  // E of octave 4
  EXPECT_EQ(run.channel(7, 0).change_flags, 0);
}

// Every note start loops as its instrument does, also a restart without a note in the
// cell (retrigger, note delay, key-off with retrigger).
TEST(PlayerEffects, RestartsWithoutANoteLoopAsTheirInstrument) {
  const std::string looped_addresses = "03=0000 02=0022 0b=0000 0a=0020 05=0000 04=0060";
  struct Case {
    const char* what;
    intro::PatternCell row_1;
    int restart_tick;
  };
  const Case cases[] = {
      {"retrigger", effect_only(fx::retrigger, 0x00), 6},
      {"note delay", effect_only(fx::note_delay, 2), 8},
      {"key-off with retrigger", cell(intro::note_key_off, 0, 0xFF, fx::retrigger, 0x00), 7},
  };
  for (const auto& c : cases) {
    const PlayerRun run = play(song_with({{0, 0, cell(note(C, 4), 1)}, {1, 0, c.row_1}}, {looping()}), 9);
    const std::string w = run.voice(c.restart_tick, 0);
    EXPECT_TRUE(starts_note(w)) << c.what << ": " << w;
    EXPECT_NE(w.find(looped_addresses), std::string::npos) << c.what << ": " << w;
    EXPECT_NE(w.find("00=08 ~ =08 0d=00"), std::string::npos) << c.what << ": " << w;
  }
}

// Given a restart on a channel whose instrument has no sample, nothing is started on
// the record's stale addresses: the voice is stopped instead.
TEST(PlayerEffects, RestartWithoutASampleStopsTheVoice) {
  InstrumentLayout empty;
  empty.present = false;
  const PlayerRun run = play(song_with({{0, 0, cell(note(C, 4), 1, 0xFF, fx::retrigger, 0x02)}}, {empty}), 3);
  for (int k = 0; k < 3; ++k) EXPECT_FALSE(starts_note(run.voice(k, 0))) << k;
  EXPECT_EQ(run.voice(2, 0), "00=02 ~ =02");
}

// Codes accepted but not played, unused codes and codes outside the table change
// nothing: the run is the same as without them.
TEST(PlayerEffects, IgnoredCodesDoNothing) {
  const PatternSpec plain = {{0, 0, cell(note(C, 4), 1)}, {1, 0, cell(note(D, 4), 1)}};
  const PlayerRun reference = play(song_with(plain), 12);
  for (std::uint8_t code : {fx::tremor, fx::tremolo_waveform, fx::pattern_delay, fx::pattern_loop, fx::fine_vibrato,
                            fx::glissando, fx::vibrato_waveform, fx::tremolo, std::uint8_t{0x13}, std::uint8_t{0x5B},
                            std::uint8_t{0x60}, std::uint8_t{0xFF}}) {
    PatternSpec cells = plain;
    cells[0].cell.effect = code;
    cells[0].cell.parameter = 0x23;
    cells[1].cell.effect = code;
    const PlayerRun run = play(song_with(cells), 12);
    for (int k = 0; k < 12; ++k) {
      EXPECT_EQ(run.writes(k), reference.writes(k)) << std::hex << int{code} << " tick " << k;
      EXPECT_TRUE(fields(run.channel(k, 0)) == fields(reference.channel(k, 0)))
          << std::hex << int{code} << " tick " << k;
    }
  }
}

}  // namespace
