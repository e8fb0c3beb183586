// The song position: ticks make rows, rows make order positions; speed, restarts, skip
// markers, pattern breaks and position jumps.
#include <gtest/gtest.h>

#include "intro/player/effect_codes.h"
#include "tests/intro/player_harness.h"

namespace {

using namespace player_testing;
namespace fx = intro::effect;

struct Position {
  int order_index;
  int row;
  friend bool operator==(const Position&, const Position&) = default;
};
std::ostream& operator<<(std::ostream& o, const Position& p) {
  return o << "(" << p.order_index << "," << p.row << ")";
}

// The (order position, row) that plays on each player tick, as the tick read it.
std::vector<Position> played(const PlayerRun& run) {
  std::vector<Position> out;
  Position current{0, 0};
  for (std::size_t k = 0; k < run.ticks.size(); ++k) {
    out.push_back(current);
    current = {run.ticks[k].playback.order_index, run.ticks[k].playback.row};
  }
  return out;
}

// Given speed 1, every tick plays a row: the rows of a run are easy to list.
SongLayout fast_song(std::vector<std::uint8_t> orders, std::vector<PatternSpec> patterns) {
  SongLayout s;
  s.speed = 1;
  s.orders = std::move(orders);
  s.patterns = std::move(patterns);
  return s;
}

// Given speed 6, a row lasts 6 player ticks: row changes after tick 5, 12 interrupts apart.
TEST(PlayerPosition, SpeedSixRowsLastSixTicks) {
  const PlayerRun run = play(SongLayout{}, 13);
  for (int k = 0; k < 13; ++k) {
    EXPECT_EQ(run.position(k).row, (k + 1) / 6) << k;
    EXPECT_EQ(run.position(k).tick, (k + 1) % 6) << k;
  }
}

// Given speed 0, the 8-bit tick wraps before it equals the speed: rows of 256 ticks.
TEST(PlayerPosition, SpeedZeroRowsLast256Ticks) {
  SongLayout song;
  song.speed = 0;
  const PlayerRun run = play(song, 257);
  EXPECT_EQ(run.position(254).row, 0);
  EXPECT_EQ(run.position(254).tick, 255);
  EXPECT_EQ(run.position(255).row, 1);
  EXPECT_EQ(run.position(255).tick, 0);
}

// Given a speed effect of 3 on a row at speed 6, that row ends after its tick 2.
TEST(PlayerPosition, SpeedEffectEndsTheRowInProgress) {
  const PlayerRun run = play(song_with({{0, 3, effect_only(fx::speed, 3)}}), 4);
  EXPECT_EQ(run.position(1).row, 0);
  EXPECT_EQ(run.position(2).row, 1);
  EXPECT_EQ(run.ticks[2].speed, 3);
}

struct OrderCase {
  const char* what;
  std::vector<std::uint8_t> orders;
  std::vector<PatternSpec> patterns;
  int rows;
  std::vector<std::pair<int, Position>> expect;  // (row number in the run, position)
};

// Order advances by table: the end of the list and 0xFF restart; 0xFE and entries that
// name no pattern are passed over; a list that opens with markers starts at its first
// pattern, and so does every restart.
TEST(PlayerPosition, OrderAdvance) {
  const PatternSpec empty;
  const std::vector<OrderCase> cases = {
      {"restart after the last order",
       {0, 1},
       {empty, empty},
       129,
       {{63, {0, 63}}, {64, {1, 0}}, {127, {1, 63}}, {128, {0, 0}}}},
      {"restart at 0xFF", {1, 0xFF, 0, 0}, {empty, empty}, 65, {{63, {0, 63}}, {64, {0, 0}}}},
      {"0xFE passed over", {0, 0xFE, 0xFE, 1}, {empty, empty}, 65, {{64, {3, 0}}}},
      {"entry beyond the patterns passed over", {0, 7, 1, 0xFF}, {empty, empty}, 65, {{64, {2, 0}}}},
      {"markers first", {0xFE, 0xFF, 1, 0xFF}, {empty, empty}, 129, {{1, {2, 1}}, {64, {2, 0}}, {128, {2, 0}}}},
  };
  for (const auto& c : cases) {
    const PlayerRun run = play(fast_song(c.orders, c.patterns), c.rows);
    const auto rows = played(run);
    for (const auto& [n, pos] : c.expect) EXPECT_EQ(rows[static_cast<std::size_t>(n)], pos) << c.what << " row " << n;
  }
}

// Given which pattern plays: pattern 1 carries a note on channel 0 at row 0.
TEST(PlayerPosition, MarkersFirstPlaysTheFirstRealPattern) {
  SongLayout song = fast_song({0xFE, 1, 0xFF, 0}, {PatternSpec{}, PatternSpec{{0, 0, cell(note(E, 4), 1)}}});
  const PlayerRun run = play(song, 1);
  EXPECT_EQ(run.channel(0, 0).period, 1356);
  EXPECT_EQ(run.position(0).order_index, 1);
}

// Given an order list with no pattern at all, nothing plays and nothing is written to
// the card, but the timer still counts.
TEST(PlayerPosition, NoPatternInTheListPlaysNothing) {
  SongLayout song = fast_song({0xFE, 0xFF}, {PatternSpec{{0, 0, cell(note(C, 4), 1)}}});
  const PlayerRun run = play(song, 10);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(run.writes(k), "");
  EXPECT_EQ(run.ticks[9].tick_counter, 20u);
  EXPECT_EQ(run.channel(9, 0).period, 0);
}

// Breaks and jumps by table: a jump alone finishes its pattern first; a break and a
// jump on the same row start the jump's pattern at the break's row; a break past row
// 63 starts the next pattern at row 0; a break on the last order restarts at its row
// and the rows run on from there.
TEST(PlayerPosition, BreaksAndJumps) {
  const PatternSpec empty;
  const std::vector<OrderCase> cases = {
      {"jump alone",
       {0, 1, 0, 1, 0, 0, 0, 0, 0},
       {{{10, 2, effect_only(fx::position_jump, 7)}}, empty},
       66,
       {{11, {0, 11}}, {63, {0, 63}}, {64, {7, 0}}, {65, {7, 1}}}},
      {"break and jump",
       {0, 1, 0, 1, 0, 0, 0, 1},
       {{{2, 1, effect_only(fx::pattern_break, 5)}, {2, 3, effect_only(fx::position_jump, 7)}}, empty},
       5,
       {{2, {0, 2}}, {3, {7, 5}}, {4, {7, 6}}}},
      {"break to row 16",
       {0, 1},
       {{{0, 0, effect_only(fx::pattern_break, 0x10)}}, empty},
       3,
       {{1, {1, 16}}, {2, {1, 17}}}},
      {"break past the last row",
       {0, 1},
       {{{0, 0, effect_only(fx::pattern_break, 64)}}, empty},
       3,
       {{1, {1, 0}}, {2, {1, 1}}}},
      {"break 0xFF", {0, 1}, {{{0, 0, effect_only(fx::pattern_break, 0xFF)}}, empty}, 3, {{1, {1, 0}}, {2, {1, 1}}}},
      {"break on the last order",
       {1, 0},
       {{{0, 0, effect_only(fx::pattern_break, 5)}}, empty},
       67,
       {{64, {1, 0}}, {65, {0, 5}}, {66, {0, 6}}}},
  };
  for (const auto& c : cases) {
    const PlayerRun run = play(fast_song(c.orders, c.patterns), c.rows);
    const auto rows = played(run);
    for (const auto& [n, pos] : c.expect) EXPECT_EQ(rows[static_cast<std::size_t>(n)], pos) << c.what << " row " << n;
  }
}

// Given a break at speed 6, the break acts at the end of its row, not before.
TEST(PlayerPosition, BreakActsAtTheEndOfItsRow) {
  SongLayout song;
  song.orders = {0, 1};
  song.patterns = {{{0, 0, effect_only(fx::pattern_break, 9)}}, {}};
  const PlayerRun run = play(song, 7);
  EXPECT_EQ(run.position(4).row, 0);
  EXPECT_EQ(run.position(5).row, 9);
  EXPECT_EQ(run.position(5).order_index, 1);
  EXPECT_FALSE(run.position(5).break_pending);
  EXPECT_EQ(run.position(5).next_row, 10);
}

}  // namespace
