// The voice update: the card values a channel's changes give (frequency, volume) and
// the register writes, in their fixed order, for note starts, stops, volume and pitch
// changes.
#include <gtest/gtest.h>

#include "intro/player/effect_codes.h"
#include "tests/intro/player_harness.h"

namespace {

using namespace player_testing;
namespace fx = intro::effect;

// The writes of a note start of the default instrument (start 0x1000, last byte 0x2FFF,
// loop 0x1100-0x3000) at C of octave 4 with full volume, after the stop.
const std::string one_shot_start =
    "00=02 ~ =02 01=00c2 03=0000 02=0020 0b=0000 0a=0020 05=fe00 04=005f "
    "0d=03 09=0000 ~ =0000 06=2f 07=03 08=fc 00=00 ~ =00 0d=00";
const std::string looped_start =
    "00=02 ~ =02 01=00c2 03=0000 02=0022 0b=0000 0a=0020 05=0000 04=0060 "
    "0d=03 09=0000 ~ =0000 06=2f 07=03 08=fc 00=08 ~ =08 0d=00";
const std::string ramp_down = "0d=03 06=3f 07=03 08=ff 0d=40";

// Given a note on a silent channel, the voice is stopped, given its frequency,
// addresses, a zero volume and a ramp, started, and the ramp started last; no ramp-down.
TEST(PlayerVoice, NoteStartWritesInTheFixedOrder) {
  EXPECT_EQ(play(song_with({{0, 0, cell(note(C, 4), 1)}}), 1).voice(0, 0), one_shot_start);
  EXPECT_EQ(play(song_with({{0, 0, cell(note(C, 4), 1)}}, {looping()}), 1).voice(0, 0), looped_start);
}

// Given a note start, every flag is clear afterwards: the next tick only selects.
TEST(PlayerVoice, QuietTickOnlySelectsTheVoices) {
  const PlayerRun run = play(song_with({{0, 0, cell(note(C, 4), 1)}}, {looping()}), 2);
  EXPECT_EQ(run.channel(0, 0).change_flags, 0);
  EXPECT_EQ(run.writes(1), "v0 v1 v2 v3");
}

// Given a sounding channel, a new note first fades the old sound down, then starts.
TEST(PlayerVoice, NewNoteOverASoundingVoiceRampsItDownFirst) {
  const PlayerRun run = play(song_with({{0, 0, cell(note(C, 4), 1)}, {1, 0, cell(note(C, 4), 1)}}), 7);
  EXPECT_EQ(run.writes(6).substr(0, 3 + ramp_down.size()), "v0 " + ramp_down);
  EXPECT_EQ(run.voice(6, 0), ramp_down + " " + one_shot_start);
}

// The old sound fades out before a note start when the volume last computed for the
// voice has a high byte of 3 or more, the ramp-down's own floor; below it nothing is
// left to fade. The volume table never gives such small values, so the channel record
// is given them directly.
TEST(PlayerVoice, OldSoundFadesFromTheRampFloorUp) {
  const std::pair<std::uint16_t, bool> cases[] = {{0x0000, false}, {0x02FF, false}, {0x0300, true}, {0xFFFF, true}};
  for (const auto& [card_volume, fades] : cases) {
    const PlayerRun run = play(song_with({{0, 0, cell(note(C, 4), 1)}}), 1, before_start([&](intro::Program& p) {
                                 intro::block_records<intro::ChannelState>(p, p.song.vars.channel_states)[0]
                                     .card_volume = card_volume;
                               }));
    EXPECT_EQ(run.voice(0, 0), fades ? ramp_down + " " + one_shot_start : one_shot_start) << hex(card_volume, 4);
  }
}

struct FrequencyCase {
  std::uint32_t c2_speed;
  std::uint8_t note_byte;
  std::uint8_t channels;
  std::uint16_t frequency_control;
};

// frequency_control = c2_speed x 1712 / (period x mix_rate_1024).
TEST(PlayerVoice, FrequencyControl) {
  const FrequencyCase cases[] = {
      {8363, note(C, 4), 4, 194}, {8363, note(C, 5), 4, 388}, {8363, note(C, 4), 32, 464}, {22050, note(C, 4), 4, 512}};
  for (const auto& c : cases) {
    InstrumentLayout instrument;
    instrument.c2_speed = c.c2_speed;
    SongLayout song = song_with({{0, 0, cell(c.note_byte, 1)}}, {instrument});
    song.channels = c.channels;
    const PlayerRun run = play(song, 1);
    EXPECT_EQ(run.channel(0, 0).frequency_control, c.frequency_control) << c.c2_speed << " " << int{c.channels};
    EXPECT_NE(run.voice(0, 0).find("01=" + hex(c.frequency_control, 4)), std::string::npos);
  }
}

struct VolumeCase {
  std::uint8_t channel_volume;
  std::uint8_t global_volume;
  std::uint16_t card_volume;
  const char* ramp_end;
};

// card_volume = VolumeTable[(channel volume x global volume) >> 6]; the ramp ends at its
// high byte's top six bits. Volumes above 64 count as 64.
TEST(PlayerVoice, VolumeAndRampEnd) {
  const VolumeCase cases[] = {{64, 64, 0xFFFF, "08=fc"}, {32, 64, 0xEFF0, "08=ec"},  {64, 32, 0xEFF0, "08=ec"},
                              {1, 63, 0x0000, "08=00"},  {100, 64, 0xFFFF, "08=fc"}, {64, 200, 0xFFFF, "08=fc"},
                              {16, 64, 0xDFF0, "08=dc"}};
  for (const auto& c : cases) {
    SongLayout song = song_with({{0, 0, cell(note(C, 4), 1, c.channel_volume)}});
    song.global_volume = c.global_volume;
    const PlayerRun run = play(song, 1);
    EXPECT_EQ(run.channel(0, 0).card_volume, c.card_volume) << int{c.channel_volume} << "x" << int{c.global_volume};
    EXPECT_NE(run.voice(0, 0).find(c.ramp_end), std::string::npos) << run.voice(0, 0);
  }
}

// Given a tick that changes only the volume, only the current volume is written
// (settled); one that changes only the pitch writes frequency and voice control.
TEST(PlayerVoice, VolumeOnlyAndPitchOnlyTicks) {
  const PlayerRun run =
      play(song_with({{0, 0, cell(note(C, 4), 1)}, {1, 0, volume_only(32)}, {2, 0, effect_only(fx::portamento, 0x03)}},
                     {looping()}),
           14);
  EXPECT_EQ(run.voice(6, 0), "09=eff0 ~ =eff0");
  EXPECT_EQ(run.voice(12, 0), "");                     // portamento waits for tick 1
  EXPECT_EQ(run.voice(13, 0), "01=00c0 00=08 ~ =08");  // 8363 x 1712 / (1728 x 43)
}

// Given a key-off in a cell that also changes volume and pan, the voice is stopped
// (settled) and, apart from the pan, nothing else is written to it.
TEST(PlayerVoice, KeyOffWritesOnlyTheStop) {
  intro::PatternCell key_off = cell(intro::note_key_off, 0, 20, fx::pan, 5);
  const PlayerRun run = play(song_with({{0, 0, cell(note(C, 4), 1)}, {1, 0, key_off}}), 7);
  EXPECT_EQ(run.voice(6, 0), "0c=05 00=02 ~ =02");
  EXPECT_EQ(run.channel(6, 0).channel_volume, 20);
  EXPECT_EQ(run.channel(6, 0).change_flags, 0);
}

// Given a sample offset of 8192 on a one-shot instrument, the current address and the
// start register both get the sample start plus 8192; the end stays the last byte.
TEST(PlayerVoice, SampleOffsetMovesTheStartPosition) {
  InstrumentLayout instrument;
  instrument.length = 20000;  // last byte 0x1000 + 19999 = 0x5E1F
  struct Case {
    std::uint8_t parameter;
    std::string addresses;
  };
  const Case cases[] = {{0x20, "03=0000 02=0060 0b=0000 0a=0060 05=3e00 04=00bc"},   // 0x3000
                        {0x60, "03=c200 02=0043 0b=c200 0a=0043 05=3e00 04=00bc"}};  // 0x1000 + 4577
  for (const auto& c : cases) {
    const PlayerRun run =
        play(song_with({{0, 0, cell(note(C, 4), 1, 0xFF, fx::sample_offset, c.parameter)}}, {instrument}), 1);
    EXPECT_NE(run.voice(0, 0).find("01=00c2 " + c.addresses + " 0d=03"), std::string::npos) << run.voice(0, 0);
  }
}

// Given a period slid to exactly 0, no frequency is computed or written: the voice
// keeps its last one and only the voice control is written.
TEST(PlayerVoice, PeriodZeroWritesNoFrequency) {
  // B of octave 7 is period 113; an extra-fine step of -114 + 1 takes it to 0.
  const PlayerRun run =
      play(song_with({{0, 0, cell(note(B, 7), 1)}, {1, 0, effect_only(fx::extra_fine_portamento, 0x8E)}}), 8);
  EXPECT_EQ(run.channel(7, 0).period, 0);
  EXPECT_EQ(run.channel(7, 0).frequency_control, run.channel(0, 0).frequency_control);
  EXPECT_EQ(run.voice(7, 0), "00=00 ~ =00");
}

}  // namespace
