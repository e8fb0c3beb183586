// The pitch and volume-slide effects: volume slides, portamentos, tone portamento,
// vibrato, arpeggio, the combined slide and the effect memory.
#include <gtest/gtest.h>

#include "intro/player/effect_codes.h"
#include "tests/intro/player_harness.h"

namespace {

using namespace player_testing;
namespace fx = intro::effect;

std::vector<int> periods(const PlayerRun& run, int first, int count, int channel = 0) {
  std::vector<int> out;
  for (int k = first; k < first + count; ++k) out.push_back(run.channel(k, channel).period);
  return out;
}
std::vector<int> volumes(const PlayerRun& run, int first, int count) {
  std::vector<int> out;
  for (int k = first; k < first + count; ++k) out.push_back(run.channel(k, 0).channel_volume);
  return out;
}

struct SlideCase {
  const char* what;
  std::uint8_t start_volume;
  std::uint8_t code;
  std::uint8_t parameter;
  std::uint8_t speed;
  std::vector<int> volumes;  // after each tick of the row
};

// Volume slides: from tick 1 on (normal) or on tick 1 only (fine), within 0 to 64.
TEST(PlayerPitch, VolumeSlides) {
  const std::vector<SlideCase> cases = {
      {"up to the top", 62, fx::volume_slide, 0x04, 6, {62, 64, 64, 64, 64, 64}},
      {"down to the floor", 10, fx::volume_slide, 0xF1, 6, {10, 0, 0, 0, 0, 0}},
      {"down by 3", 20, fx::volume_slide, 0xFD, 4, {20, 17, 14, 11}},
      {"fine, once a row", 20, fx::fine_volume_slide, 0x03, 6, {20, 23, 23, 23, 23, 23}},
      {"fine at speed 1", 20, fx::fine_volume_slide, 0x03, 1, {20, 20, 20}},
      {"continue, no saved effect", 30, fx::volume_slide_and_continue, 0x02, 3, {30, 32, 34}},
  };
  for (const auto& c : cases) {
    SongLayout song = song_with({{0, 0, cell(note(C, 4), 1, c.start_volume, c.code, c.parameter)}});
    song.speed = c.speed;
    // At speed 1 every row is a single tick 0: repeat the effect on the rows that follow.
    for (int row = 1; c.speed == 1 && row < static_cast<int>(c.volumes.size()); ++row)
      song.patterns[0].push_back({row, 0, effect_only(c.code, c.parameter)});
    const PlayerRun run = play(song, static_cast<int>(c.volumes.size()));
    EXPECT_EQ(volumes(run, 0, static_cast<int>(c.volumes.size())), c.volumes) << c.what;
  }
}

// Given a volume slide with parameter 0 after a vibrato row, the vibrato runs again with
// its remembered parameter; on a channel with no memory it does nothing.
TEST(PlayerPitch, VolumeSlideZeroRepeatsTheRememberedEffect) {
  const PlayerRun run = play(
      song_with({{0, 0, cell(note(C, 4), 1, 0xFF, fx::vibrato, 0x4F)}, {1, 0, effect_only(fx::volume_slide, 0)}}), 12);
  // The vibrato follows a vibrato, so it keeps its position: 24 after row 0, then +4.
  EXPECT_EQ(run.channel(5, 0).effect_counter, 24);
  EXPECT_EQ(run.channel(6, 0).effect_counter, 24);  // tick 0: the slide does nothing
  EXPECT_EQ(run.channel(7, 0).effect_counter, 28);
  EXPECT_EQ(run.channel(7, 0).period, 1712 + (15 * 48 * 96) / 1905);  // SineTable[28] is 48
  EXPECT_EQ(run.channel(7, 0).channel_volume, 64);

  const PlayerRun plain = play(song_with({{0, 0, cell(note(C, 4), 1, 40, fx::volume_slide, 0)}}), 6);
  EXPECT_EQ(volumes(plain, 0, 6), (std::vector<int>{40, 40, 40, 40, 40, 40}));
  EXPECT_EQ(periods(plain, 0, 6), (std::vector<int>{1712, 1712, 1712, 1712, 1712, 1712}));
}

struct PortaCase {
  const char* what;
  std::uint8_t code;
  std::uint8_t parameter;
  std::vector<int> periods;  // ticks 0-5 of the row
};

// Portamentos: (p + 1) x 4 per tick from tick 1, once on tick 1 for the fine form,
// p + 1 once for the extra-fine form; the base period moves along.
TEST(PlayerPitch, Portamentos) {
  const std::vector<PortaCase> cases = {
      {"down by 3", fx::portamento, 0x03, {1712, 1728, 1744, 1760, 1776, 1792}},
      {"up by 3", fx::portamento, 0xFD, {1712, 1704, 1696, 1688, 1680, 1672}},
      {"by -1: no change", fx::portamento, 0xFF, {1712, 1712, 1712, 1712, 1712, 1712}},
      {"fine 3", fx::fine_portamento, 0x03, {1712, 1728, 1728, 1728, 1728, 1728}},
      {"extra fine 3", fx::extra_fine_portamento, 0x03, {1712, 1716, 1716, 1716, 1716, 1716}},
      {"extra fine -3", fx::extra_fine_portamento, 0xFD, {1712, 1710, 1710, 1710, 1710, 1710}},
  };
  for (const auto& c : cases) {
    const PlayerRun run = play(song_with({{0, 0, cell(note(C, 4), 1, 0xFF, c.code, c.parameter)}}), 6);
    EXPECT_EQ(periods(run, 0, 6), c.periods) << c.what;
    EXPECT_EQ(run.channel(5, 0).base_period, c.periods.back()) << c.what;
  }
}

// Given D# of octave 4 with tone portamento 15 on a channel sounding C of octave 4, the
// target is 1440, the period stays 1712 on tick 0 and falls by 64 a tick to exactly
// 1440 on the fifth step; the sample is not restarted.
TEST(PlayerPitch, TonePortamentoSlidesToTheNote) {
  const PlayerRun run = play(song_with({{0, 0, cell(note(C, 4), 1)},
                                        {1, 0, cell(note(Ds, 4), 1, 0xFF, fx::tone_portamento, 0x0F)},
                                        {2, 0, effect_only(fx::tone_portamento, 0)}}),
                             13);
  EXPECT_EQ(run.channel(6, 0).porta_target, 1440);
  EXPECT_EQ(periods(run, 6, 6), (std::vector<int>{1712, 1648, 1584, 1520, 1456, 1440}));
  for (int k = 6; k < 12; ++k) EXPECT_EQ(run.voice(k, 0).find("00=02"), std::string::npos) << k;
  EXPECT_EQ(run.voice(7, 0), "01=00ca 00=00 ~ =00");  // 8363 x 1712 / (1648 x 43)
  // Reached: a later tone portamento keeps the period there and writes nothing.
  EXPECT_EQ(run.channel(12, 0).period, 1440);
  EXPECT_EQ(run.voice(12, 0), "");
}

// Given a tone portamento upward (to a lower note), the period grows to the target.
TEST(PlayerPitch, TonePortamentoUpward) {
  const PlayerRun run =
      play(song_with({{0, 0, cell(note(Ds, 4), 1)}, {1, 0, cell(note(C, 4), 1, 0xFF, fx::tone_portamento, 0x1F)}}), 12);
  EXPECT_EQ(periods(run, 6, 6), (std::vector<int>{1440, 1568, 1696, 1712, 1712, 1712}));
}

// Given vibrato 0x4F on C of octave 4, the position moves by 4 a tick from tick 0 and
// at position 16 the period is 1712 + 15 x 127 x 96 / 1905 = 1808; the base stays.
TEST(PlayerPitch, Vibrato) {
  const PlayerRun run = play(song_with({{0, 0, cell(note(C, 4), 1, 0xFF, fx::vibrato, 0x4F)}}), 6);
  EXPECT_EQ(run.channel(0, 0).effect_counter, 4);
  EXPECT_EQ(run.channel(3, 0).effect_counter, 16);
  EXPECT_EQ(run.channel(3, 0).period, 1808);
  EXPECT_EQ(periods(run, 0, 6), (std::vector<int>{1712 + 36, 1712 + 67, 1712 + 88, 1808, 1712 + 88, 1712 + 67}));
  EXPECT_EQ(run.channel(5, 0).base_period, 1712);
}

// Given a fast vibrato the position wraps past 63: the tick that wraps uses the
// wrapped position and the next one starts again from 0 plus the speed.
TEST(PlayerPitch, VibratoPositionWraps) {
  SongLayout song =
      song_with({{0, 0, cell(note(C, 4), 1, 0xFF, fx::vibrato, 0xF8)}, {1, 0, effect_only(fx::vibrato, 0)}});
  const PlayerRun run = play(song, 6);
  // 15, 30, 45, 60, then 75 -> 11 (counter 0), then 15.
  EXPECT_EQ(run.channel(3, 0).effect_counter, 60);
  EXPECT_EQ(run.channel(4, 0).effect_counter, 0);
  EXPECT_EQ(run.channel(4, 0).period, 1712 + (8 * 112 * 96) / 1905);
  EXPECT_EQ(run.channel(5, 0).effect_counter, 15);
}

// Arpeggios by table: tick 0 keeps the period, then high nibble, low nibble, 0, ...;
// sums past B come from the octave above, also past the table's end.
TEST(PlayerPitch, Arpeggio) {
  struct Case {
    const char* what;
    std::uint8_t note_byte;
    std::uint8_t parameter;
    std::vector<int> periods;
  };
  const std::vector<Case> cases = {
      {"0x37 on C4", note(C, 4), 0x37, {1712, 1440, 1140, 1712, 1440, 1140}},
      {"0x0C on A4", note(A, 4), 0x0C, {1016, 1016, 508, 1016, 1016, 508}},
      {"0xCD on C4", note(C, 4), 0xCD, {1712, 856, 808, 1712, 856, 808}},
      {"0xFF on B4", note(B, 4), 0xFF, {907, 381, 381, 907, 381, 381}},
  };
  for (const auto& c : cases) {
    const PlayerRun run = play(song_with({{0, 0, cell(c.note_byte, 1, 0xFF, fx::arpeggio, c.parameter)}}), 7);
    EXPECT_EQ(periods(run, 0, 6), c.periods) << c.what;
    EXPECT_EQ(run.channel(6, 0).period, c.periods.back()) << c.what << ": the next row starts on the last step";
  }
}

// Given a channel that has had no note, pitch effects change nothing and write nothing.
TEST(PlayerPitch, PitchEffectsWithoutANoteChangeNothing) {
  for (const auto& [code, parameter] :
       {std::pair{fx::portamento, 0x03}, std::pair{fx::fine_portamento, 0x03}, std::pair{fx::tone_portamento, 0x0F},
        std::pair{fx::vibrato, 0x4F}, std::pair{fx::arpeggio, 0x37}}) {
    const PlayerRun run = play(song_with({{0, 1, effect_only(code, static_cast<std::uint8_t>(parameter))}}), 6);
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(run.channel(k, 1).period, 0) << std::hex << int{code};
      EXPECT_EQ(run.channel(k, 1).change_flags, 0) << std::hex << int{code};
      EXPECT_EQ(run.voice(k, 1), "") << std::hex << int{code};
    }
  }
}

// Given a K/L with parameter 0 after a vibrato, the vibrato becomes the saved effect
// and continues at its position; a later K/L with a parameter continues it too.
TEST(PlayerPitch, VolumeSlideAndContinueRunsTheSavedEffect) {
  const PlayerRun run = play(song_with({{0, 0, cell(note(C, 4), 1, 20, fx::vibrato, 0x4F)},
                                        {1, 0, effect_only(fx::volume_slide_and_continue, 0)},
                                        {2, 0, effect_only(fx::volume_slide_and_continue, 0xFE)}}),
                             18);
  EXPECT_EQ(run.channel(7, 0).saved_effect, fx::vibrato);
  EXPECT_EQ(run.channel(7, 0).saved_param, 0x4F);
  EXPECT_EQ(run.channel(6, 0).effect_counter, 24);  // tick 0: nothing
  EXPECT_EQ(run.channel(7, 0).effect_counter, 28);
  EXPECT_EQ(run.channel(11, 0).effect_counter, 44);
  // Row 2: the volume falls by 2 a tick from tick 1 and the vibrato runs on.
  EXPECT_EQ(run.channel(13, 0).channel_volume, run.channel(12, 0).channel_volume - 2);
  EXPECT_EQ(run.channel(13, 0).effect_counter, 48);
  EXPECT_EQ(run.channel(13, 0).period, 1712 - 96);  // position 48: the sine's trough
}

}  // namespace
