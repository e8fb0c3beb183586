// Playback start and stop and the timer interrupt handler: the timer's rate for each
// tempo, what start writes to the card, which interrupts are player ticks, and the
// main line's access to the shared position and volume.
#include <gtest/gtest.h>

#include "intro/player/effect_codes.h"
#include "intro/runstate/shared_access.h"
#include "pc/dos.h"
#include "tests/intro/player_harness.h"

namespace {

using namespace player_testing;
using testing_support::trace_lines;

std::vector<std::string> timer_writes(const std::string& trace) {
  std::vector<std::string> out;
  for (const auto& line : trace_lines(trace, {"out8"})) {
    const auto fields = line.substr(line.find(' ') + 1);
    if (fields.rfind("out8 0043", 0) == 0 || fields.rfind("out8 0040", 0) == 0) out.push_back(fields.substr(5));
  }
  return out;
}

std::string divisor_writes(unsigned divisor) {
  return "0043 3c,0040 " + hex(divisor & 0xFF, 2) + ",0040 " + hex(divisor >> 8, 2);
}

std::string joined(const std::vector<std::string>& parts, std::size_t first, std::size_t count) {
  std::string s;
  for (std::size_t i = first; i < first + count && i < parts.size(); ++i) s += (s.empty() ? "" : ",") + parts[i];
  return s;
}

struct TempoCase {
  std::uint8_t tempo;
  std::optional<std::uint16_t> divisor;
};

// Given a tempo, the divisor is floor(2981797 / (2 x tempo)), never beyond 16 bits, and
// none at all for tempo 0.
TEST(PlayerTimer, DivisorForEachTempo) {
  const TempoCase cases[] = {{125, 11927}, {64, 23295},  {150, 9939}, {255, 5846},
                             {23, 64821},  {22, 0xFFFF}, {1, 0xFFFF}, {0, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(intro::timer_divisor_for_tempo(c.tempo), c.divisor) << int{c.tempo};
}

// Given a song at tempo T, when playback starts, then the timer is programmed with
// control word 0x3C and the divisor low byte then high byte, and runs at that rate.
TEST(PlayerTimer, StartProgramsTheTimerForTheSongTempo) {
  const TempoCase cases[] = {{125, 11927}, {64, 23295}, {150, 9939}, {255, 5846}, {10, 0xFFFF}};
  for (const auto& c : cases) {
    SongLayout song;
    song.tempo = c.tempo;
    const PlayerRun run = play(song, 1);
    const auto writes = timer_writes(run.trace);
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(joined(writes, 0, 3), divisor_writes(*c.divisor)) << int{c.tempo};
    EXPECT_EQ(run.ticks[0].timer_divisor, *c.divisor);
  }
}

// Given a song whose header tempo is 0, the timer still runs, at the standard tempo.
TEST(PlayerTimer, TempoZeroAtStartPlaysAtTheStandardTempo) {
  SongLayout song;
  song.tempo = 0;
  const PlayerRun run = play(song, 2);
  EXPECT_EQ(run.ticks[1].timer_divisor, 11927u);
  EXPECT_EQ(run.ticks[1].tempo, 125);
}

// Given a tempo effect, the timer is reprogrammed on every tick of its row; tempo 0
// leaves the rate (and the tempo) as they were, a tempo below 23 takes the slowest rate.
TEST(PlayerTimer, TempoEffectReprogramsTheTimerOnEveryTick) {
  const TempoCase cases[] = {{125, 11927}, {150, 9939}, {5, 0xFFFF}, {0, std::nullopt}};
  for (const auto& c : cases) {
    SongLayout song = song_with({{0, 1, effect_only(intro::effect::tempo, c.tempo)}});
    song.tempo = 64;
    const PlayerRun run = play(song, 7);
    const auto writes = timer_writes(run.trace);
    const std::uint16_t expected = c.divisor.value_or(23295);
    // The start, then one programming per tick of row 0 (none for tempo 0).
    ASSERT_EQ(writes.size(), c.divisor ? 3u + 6u * 3u + 3u : 3u + 3u) << int{c.tempo};
    for (std::size_t k = 1; c.divisor && k <= 6; ++k) EXPECT_EQ(joined(writes, 3 * k, 3), divisor_writes(expected));
    EXPECT_EQ(run.ticks[6].timer_divisor, expected);
    EXPECT_EQ(run.ticks[6].tempo, c.divisor ? c.tempo : 64);
  }
}

// Given playback started, the first interrupt only counts; the second is tick 0 of row
// 0 of the first order, and every second one after it is a player tick.
TEST(PlayerTimer, EverySecondInterruptIsAPlayerTick) {
  const PlayerRun run = play(song_with({{0, 0, cell(note(C, 4), 1)}, {1, 0, cell(note(D, 4), 1)}}), 8);
  EXPECT_EQ(run.card.during(1), "");
  EXPECT_NE(run.voice(0, 0).find("00=02 ~ =02"), std::string::npos) << "note start on interrupt 2";
  for (std::uint32_t odd = 1; odd <= 15; odd += 2) EXPECT_EQ(run.card.during(odd), "") << odd;
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(run.ticks[static_cast<std::size_t>(k)].tick_counter, PlayerRun::interrupt_of(k));
    EXPECT_EQ(run.position(k).tick, (k + 1) % 6);
  }
  EXPECT_EQ(run.channel(0, 0).period, 1712);
  EXPECT_EQ(run.channel(6, 0).period, 1524);  // row 1 starts on player tick 6
}

// Given a configured card, when playback starts, then the card gets the active-voice
// count (at least 14), each channel's pan, and the mix control, in that order.
TEST(PlayerTimer, StartWritesVoicesPansAndMixControl) {
  struct Case {
    std::uint8_t channels;
    std::string active_voices;
    std::uint16_t mix_rate_1024;
  };
  const Case cases[] = {{4, "0e=cd", 43}, {14, "0e=cd", 43}, {16, "0e=cf", 37}, {20, "0e=d3", 30}, {32, "0e=df", 18}};
  for (const auto& c : cases) {
    SongLayout song;
    song.channels = c.channels;
    const PlayerRun run = play(song, 1, before_start([](intro::Program& p) {
                                 auto* states =
                                     intro::block_records<intro::ChannelState>(p, p.song.vars.channel_states);
                                 states[1].pan = 12;
                                 states[0].pan = 3;
                               }));
    std::string expected = c.active_voices;
    for (int ch = 0; ch < c.channels; ++ch)
      expected += " v" + std::to_string(ch) + " 0c=" + (ch == 0 ? "03" : ch == 1 ? "0c" : "07");
    expected += " mix=09";
    EXPECT_EQ(run.card.during(0), expected) << int{c.channels};
    EXPECT_EQ(run.ticks[0].playback.mix_rate_1024, c.mix_rate_1024);
  }
}

// Given no card, playback only hooks the timer at the tempo-125 rate and counts; the
// card is never written.
TEST(PlayerTimer, WithoutACardTheHandlerOnlyCounts) {
  const PlayerRun run = play(SongLayout{}, 20, without_card());
  EXPECT_EQ(run.card.interrupts_with_writes(), 0u);
  EXPECT_EQ(run.ticks[19].tick_counter, 40u);
  EXPECT_EQ(run.ticks[19].timer_divisor, 11927u);
  EXPECT_EQ(run.ticks[19].playback.tick, 0);  // no position ever moved
}

// Given the stop bit set by the main line, the player does no more work from the next
// interrupt on, while the count goes on; stop gives back the vector and 0xFFFF.
TEST(PlayerTimer, StopBitEndsPlayerWorkAndStopRestoresTheTimer) {
  SongLayout song = song_with({{0, 0, cell(note(C, 4), 1)}, {1, 0, cell(note(D, 4), 1)}});
  const PlayerRun run = play(song, 10, after_each_tick([](intro::Program& p, int k) {
                               if (k == 2) intro::stop_player_for_good(p);
                             }));
  EXPECT_EQ(run.position(2).tick, 3);
  EXPECT_EQ(run.position(9).tick, 3);
  EXPECT_EQ(run.ticks[9].tick_counter, 20u);
  for (int k = 3; k < 10; ++k) EXPECT_EQ(run.writes(k), "") << k;
  const auto writes = timer_writes(run.trace);
  EXPECT_EQ(joined(writes, writes.size() - 3, 3), divisor_writes(0xFFFF));
}

// Given playback started and stopped, the timer vector is the one from before and the
// count no longer moves.
TEST(PlayerTimer, StopPutsTheOldVectorBack) {
  testing_support::HarnessMachine h;
  h.run([&](pc::Cpu& cpu) {
    intro::Program p(cpu);
    intro::set_no_card(p);
    const pc::InterruptVector before = cpu.dos().get_vector(8);
    intro::start_playback(p);
    EXPECT_NE(cpu.dos().get_vector(8), before);
    while (intro::read_tick_counter(p) < 3) {
    }
    intro::stop_playback(p);
    EXPECT_EQ(cpu.dos().get_vector(8), before);
    for (int i = 0; i < 100; ++i) static_cast<void>(cpu.in8(0x61));  // about 0.1 ms of bus time
    const std::uint32_t stopped_at = intro::read_tick_counter(p);
    for (int i = 0; i < 50000; ++i) static_cast<void>(cpu.in8(0x61));  // far beyond an interrupt
    EXPECT_EQ(intro::read_tick_counter(p), stopped_at);
  });
}

// Given the main line lowering the volume once a tick from 2, it stops at 0.
TEST(PlayerTimer, LoweringTheGlobalVolumeStopsAtZero) {
  SongLayout song;
  song.global_volume = 2;
  const PlayerRun run = play(song, 4, after_each_tick([](intro::Program& p, int) { intro::lower_global_volume(p); }));
  EXPECT_EQ(run.ticks[1].global_volume, 1);
  EXPECT_EQ(run.ticks[2].global_volume, 0);
  EXPECT_EQ(run.ticks[3].global_volume, 0);
}

// The main line reads the position the handler writes.
TEST(PlayerTimer, MainLineReadsRowAndOrderIndex) {
  SongLayout song;
  song.speed = 1;
  song.orders = {0, 0};
  std::vector<std::pair<int, int>> seen;
  play(song, 70, after_each_tick([&](intro::Program& p, int) {
         seen.emplace_back(intro::read_order_index(p), intro::read_row(p));
       }));
  EXPECT_EQ(seen[0], std::make_pair(0, 1));
  EXPECT_EQ(seen[62], std::make_pair(0, 63));
  EXPECT_EQ(seen[63], std::make_pair(1, 0));
  EXPECT_EQ(seen[69], std::make_pair(1, 6));
}

}  // namespace
