// The falling-letter message: the spring arithmetic of one letter, the rest rule, the
// glyph clipping, the script's bytes, and the page cycle's frame counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "intro/assets/assets.h"
#include "tests/intro/visual_fixture.h"

namespace {

using intro::LetterSprite;
using intro::Program;
using visual_testing::frames_composed;
using testing_support::retrace_waits;
using visual_testing::VisualMachine;

struct Swing {
  int steps_to_rest = 0;  // the resting step included
  int lowest_row = 0;
  std::int16_t final_row = 0;
};

Swing drop_letter(Program& p, std::int16_t target) {
  p.visual.letters.count = 0;
  intro::add_letter(p, 'A', 110, target);
  Swing s;
  const LetterSprite& letter = p.visual.letters.records[0];
  while (letter.at_rest == intro::letter_moving && s.steps_to_rest < 10000) {
    intro::step_letters(p);
    ++s.steps_to_rest;
    s.lowest_row = std::max<int>(s.lowest_row, intro::whole_row(letter.position_y));
  }
  s.final_row = intro::whole_row(letter.position_y);
  return s;
}

class LetterPhysics : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int y = 0; y < intro::screen_height; ++y)
      p.visual.RowTable[static_cast<std::size_t>(y)] = static_cast<std::uint16_t>(320 * y);
  }
  testing_support::HarnessMachine h;
  std::unique_ptr<Program> owned = std::make_unique<Program>(h.cpu());
  Program& p = *owned;
};

// Given a letter aimed at a row, when it is stepped until it rests, then it swings as
// far down and takes as many steps as the fixed-point spring gives.
TEST_F(LetterPhysics, SwingDepthAndStepsToRestFollowTheSpring) {
  struct Case {
    std::int16_t target;
    int steps;  // 0: not pinned
    int lowest;
  };
  for (const Case c : {Case{4, 129, 34}, Case{36, 171, 0}, Case{180, 0, 287}}) {
    const Swing s = drop_letter(p, c.target);
    if (c.steps) {
      EXPECT_EQ(s.steps_to_rest, c.steps) << "row " << c.target;
    }
    if (c.lowest) {
      EXPECT_EQ(s.lowest_row, c.lowest) << "row " << c.target;
    }
    EXPECT_EQ(s.final_row, c.target);
  }
}

// Given every line row of a page, then each letter rests exactly on its row within
// 129 to 171 steps, and stays there.
TEST_F(LetterPhysics, EveryLineRowRestsOnItsTargetAndStaysThere) {
  for (int line = 0; line < 12; ++line) {
    const auto target = static_cast<std::int16_t>(4 + 16 * line);
    const Swing s = drop_letter(p, target);
    EXPECT_GE(s.steps_to_rest, 129) << "row " << target;
    EXPECT_LE(s.steps_to_rest, 171) << "row " << target;
    EXPECT_EQ(s.final_row, target);
    const LetterSprite rested = p.visual.letters.records[0];
    EXPECT_FALSE(intro::step_letters(p)) << "a resting letter reports no movement";
    EXPECT_EQ(p.visual.letters.records[0].position_y, rested.position_y);
    EXPECT_EQ(p.visual.letters.records[0].velocity, rested.velocity);
  }
}

// Given a letter on its row with a chosen speed, then it rests only for speeds 0 to 7
// read as unsigned, and the resting step still makes its move.
TEST_F(LetterPhysics, RestNeedsTheTargetRowAndASmallNonNegativeSpeed) {
  struct Case {
    std::int32_t position;
    std::int32_t velocity;
    bool rests;
  };
  const std::int32_t on_row = 20 * 65536;
  for (const Case c : {Case{on_row, 0, true}, Case{on_row + 0xFFFF, 7, true}, Case{on_row, 8, false},
                       Case{on_row, -1, false}, Case{on_row - 1, 0, false}, Case{on_row + 65536, 3, false}}) {
    p.visual.letters.count = 0;
    intro::add_letter(p, 'A', 110, 20);
    LetterSprite& letter = p.visual.letters.records[0];
    letter.position_y = c.position;
    letter.velocity = c.velocity;
    EXPECT_TRUE(intro::step_letters(p));
    EXPECT_EQ(letter.at_rest == intro::letter_at_rest, c.rests) << c.position << " " << c.velocity;
    // The pull: distance x 4096 plus 7/8 of the old speed, the shift rounding down.
    const std::int32_t distance = 20 - intro::whole_row(c.position);
    const std::int32_t expected_velocity = distance * 4096 + (c.velocity - (c.velocity >> 3));
    EXPECT_EQ(letter.velocity, expected_velocity);
    EXPECT_EQ(letter.position_y, c.position + expected_velocity);
  }
}

// Given a fresh letter, then it starts at -64.0 with no speed and is not yet drawn.
TEST_F(LetterPhysics, ANewLetterStartsAtMinusSixtyFourAboveTheScreen) {
  intro::add_letter(p, 'B', 126, 36);
  const LetterSprite& letter = p.visual.letters.records[0];
  EXPECT_EQ(static_cast<std::uint32_t>(letter.position_y), 0xFFC00000u);
  EXPECT_EQ(letter.velocity, 0);
  EXPECT_EQ(letter.at_rest, intro::letter_moving);
  EXPECT_EQ(letter.x, 126);
  EXPECT_EQ(letter.target_y, 36);
  EXPECT_EQ(p.visual.letters.count, 1);
}

// Given a full table, then a further letter is not taken and nothing is overwritten.
TEST_F(LetterPhysics, AFullTableTakesNoMoreLetters) {
  for (std::size_t i = 0; i < intro::letter_table_capacity + 5; ++i) intro::add_letter(p, 'C', 110, 4);
  EXPECT_EQ(p.visual.letters.count, intro::letter_table_capacity);
}

// Given a screen of sentinel bytes, when a glyph is drawn at a row, then exactly its
// rows inside 0-199 land on the screen, its 0 bytes leave the sentinel, and a glyph
// wholly outside draws nothing.
TEST_F(LetterPhysics, GlyphsAreClippedAtTheTopAndBottomEdges) {
  const std::uint8_t glyph = 'M';
  const auto* pixels = intro::FontGlyphs.data() + (glyph - 0x30) * 256;
  for (const int y : {-40, -16, -15, -1, 0, 100, 184, 185, 199, 200, 300}) {
    p.visual.VirtualScreen.fill(0xEE);
    intro::draw_glyph(p, glyph, 150, static_cast<std::int16_t>(y));
    for (int row = 0; row < 200; ++row) {
      for (int column = 0; column < 320; ++column) {
        std::uint8_t expected = 0xEE;
        const int glyph_row = row - y;
        const int glyph_column = column - 150;
        if (glyph_row >= 0 && glyph_row < 16 && glyph_column >= 0 && glyph_column < 16) {
          const std::uint8_t source = pixels[glyph_row * 16 + glyph_column];
          if (source != 0) expected = source;
        }
        ASSERT_EQ(p.visual.VirtualScreen[static_cast<std::size_t>(row * 320 + column)], expected)
            << "y " << y << " at " << column << "," << row;
      }
    }
  }
}

// Given the blank cells and bytes without a font slot, then nothing is drawn.
TEST_F(LetterPhysics, BlankCellsAndBytesWithoutASlotDrawNothing) {
  for (const std::uint8_t glyph : {std::uint8_t{'_'}, std::uint8_t{' '}, std::uint8_t{0x2F}, std::uint8_t{0x61},
                                   std::uint8_t{0xFF}}) {
    p.visual.VirtualScreen.fill(0xEE);
    intro::draw_glyph(p, glyph, 110, 4);
    EXPECT_TRUE(std::all_of(p.visual.VirtualScreen.begin(), p.visual.VirtualScreen.end(),
                            [](std::uint8_t b) { return b == 0xEE; }))
        << int{glyph};
  }
}

// Given a glyph placed past column 304, then it is cut at the screen's right edge
// instead of running into the next row.
TEST_F(LetterPhysics, AGlyphPastTheRightEdgeIsCutThere) {
  p.visual.VirtualScreen.fill(0xEE);
  intro::draw_glyph(p, 'M', 312, 0);
  for (int row = 1; row < 17; ++row)
    for (int column = 0; column < 8; ++column)
      EXPECT_EQ(p.visual.VirtualScreen[static_cast<std::size_t>(row * 320 + column)], 0xEE);
  intro::draw_glyph(p, 'M', 320, 0);
  intro::draw_glyph(p, 'M', 0xFFFF, 0);
}

// The script, decoded into pages and lines, is the dedication as written.
TEST(MessageScript, HoldsTheFivePagesOfTheDedicationByteForByte) {
  const std::vector<std::vector<std::string>> expected = {
      {"THIS_INTRO_IS", "DEDICATED_TO", "THE_GOOD_WORK", "OF_MOLK", "", "`CAUSE", "MOLK_MANAGED", "TO_REACH_THE",
       "AGE_OF_20 ]", "", "SO_A_HAPPY", "BIRTHDAY"},
      {"THE_INTRO_IS", "A_BIT_TOO", "LATE_THOUGH", "", "BUT_IT`S_HERE", "AND_YOU_SHALL", "BLOODY_WELL",
       "ENJOY_IT_OR", "I`LL_HIT_YOU", "^"},
      {"WELL", "", "THAT`S_IT", "", "PRESS_ESC"},
      {"HEHE_DIDN`T", "WORK_DID_IT?", "", "", "", "", "["},
      {"BYE_BYE"},
  };
  const auto& script = intro::MessageScript;
  ASSERT_EQ(script.size(), 286u);
  EXPECT_EQ(script[284], 0x02);
  EXPECT_EQ(script[285], 0x03);
  std::vector<std::vector<std::string>> pages(1, std::vector<std::string>(1));
  for (std::size_t i = 0; i + 1 < script.size(); ++i) {
    const std::uint8_t b = script[i];
    ASSERT_NE(b, 0x03) << "an end of message before the last byte, at " << i;
    if (b == 0x01) {
      pages.back().emplace_back();
    } else if (b == 0x02) {
      if (i + 2 < script.size()) pages.emplace_back(1);
    } else {
      pages.back().back().push_back(static_cast<char>(b));
    }
  }
  EXPECT_EQ(pages, expected);
  std::vector<std::size_t> cells;
  for (const auto& page : pages) {
    std::size_t n = 0;
    for (const auto& line : page) {
      EXPECT_LE(line.size(), 13u) << line;
      n += line.size();
    }
    EXPECT_LE(page.size(), 12u);
    cells.push_back(n);
  }
  EXPECT_EQ(cells, (std::vector<std::size_t>{104, 93, 22, 24, 7}));
}

// Given the timer running, when the whole message runs, then it shows 1279 frames,
// 371, 342, 207, 217 and 142 by page, composes 1284 and leaves the table empty.
TEST(MessagePages, TheMessageShowsItsFixedNumberOfFramesPageByPage) {
  VisualMachine m;
  std::vector<int> shown;
  std::vector<int> composed;
  std::size_t position = 0;
  auto run = m.run([&](Program& p) {
    intro::init_screen_tables(p);
    visual_testing::start_counting_timer(p);
    std::size_t trace_from = m.trace_now().size();
    while (position < intro::MessageScript.size() && intro::MessageScript[position] != 0x03) {
      const std::uint16_t before = p.visual.ScrollOffset;
      position = intro::run_message_page(p, position);
      const std::string trace = m.trace_now();
      shown.push_back(retrace_waits(trace.substr(trace_from)));
      composed.push_back(frames_composed(before, p.visual.ScrollOffset));
      trace_from = trace.size();
      EXPECT_EQ(p.visual.letters.count, 0);
    }
  });
  ASSERT_EQ(run.result.exit_code, 0);
  EXPECT_EQ(shown, (std::vector<int>{371, 342, 207, 217, 142}));
  // Each page composes one frame it never shows: the one that finds every cell at rest.
  EXPECT_EQ(composed, (std::vector<int>{372, 343, 208, 218, 143}));
  EXPECT_EQ(position, 285u);
}

// run_message itself: the same totals from its own entry.
TEST(MessagePages, RunMessageShows1279FramesAndComposes1284) {
  VisualMachine m;
  auto run = m.run([&](Program& p) {
    intro::init_screen_tables(p);
    visual_testing::start_counting_timer(p);
    const std::size_t from = m.trace_now().size();
    intro::run_message(p);
    EXPECT_EQ(retrace_waits(m.trace_now().substr(from)), 1279);
    EXPECT_EQ(frames_composed(0, p.visual.ScrollOffset), 1284);
  });
  ASSERT_EQ(run.result.exit_code, 0);
}

// Given small pages, then each cell and line break costs a frame, settling shows one
// frame per step until the last cell rests, and clearing takes one frame per cell.
// Blank cells settle like letters; a page of no cells shows one empty frame.
TEST(MessagePages, APageFillsSettlesAndClearsOneCellPerFrame) {
  struct Case {
    std::vector<std::uint8_t> script;
    int shown;
  };
  // A letter at row 4 needs 129 steps: 1 filling frame, 128 settling, 1 clearing; a line
  // break's frame is one of those steps.
  for (const Case& c : {Case{{'A', 0x02}, 130}, Case{{'A', 'B', 0x02}, 132}, Case{{'A', '_', 0x02}, 132},
                        Case{{'A', 0x01, 0x02}, 130}, Case{{0x02}, 1}, Case{{'A'}, 130}}) {
    VisualMachine m;
    std::size_t end = 0;
    m.run([&](Program& p) {
      intro::init_screen_tables(p);
      visual_testing::start_counting_timer(p);
      const std::size_t from = m.trace_now().size();
      end = intro::run_message_page(p, c.script, 0);
      EXPECT_EQ(retrace_waits(m.trace_now().substr(from)), c.shown) << c.script.size();
      EXPECT_EQ(frames_composed(0, p.visual.ScrollOffset), c.shown + 1) << c.script.size();
    });
    // Just past the 0x02, or past the end where a script without one stops.
    EXPECT_EQ(end, c.script.size() + (c.script.back() == 0x02 ? 0 : 1));
  }
}

// Given a page "AB", then the last settling frame shows both letters on row 4, the
// unshown frame in between costs one scroll step, the first clearing frame lacks B
// and the last shows the background alone.
TEST(MessagePages, TheClearingFramesDropTheLastCellFirst) {
  VisualMachine m;
  visual_testing::PictureLog log;
  m.harness.machine().vga().set_picture_sink(&log);
  const std::vector<std::uint8_t> script = {'A', 'B', 0x02};
  m.run([&](Program& p) {
    p.machine.bios_set_video_mode(0x13);
    intro::init_screen_tables(p);
    visual_testing::start_counting_timer(p);
    intro::run_message_page(p, script, 0);
    intro::present_frame(p);  // the last copy gets scanned
  });
  auto scratch_owner = std::make_unique<Program>(m.harness.cpu());
  Program& scratch = *scratch_owner;
  for (int y = 0; y < 200; ++y) scratch.visual.RowTable[static_cast<std::size_t>(y)] = static_cast<std::uint16_t>(320 * y);
  const auto expected = [&](int composed_index, int letters) {
    scratch.visual.ScrollOffset = static_cast<std::uint16_t>(-324 * composed_index);
    intro::compose_frame(scratch);
    if (letters >= 1) intro::draw_glyph(scratch, 'A', 110, 4);
    if (letters >= 2) intro::draw_glyph(scratch, 'B', 126, 4);
    return std::vector<std::uint8_t>(scratch.visual.VirtualScreen.begin(), scratch.visual.VirtualScreen.end());
  };
  ASSERT_GE(log.pictures.size(), 3u);
  const std::size_t n = log.pictures.size();
  // Composed 0 and 1 add A and B; 2-129 settle; 130 finds all at rest and is not shown.
  EXPECT_TRUE(log.pictures[n - 3] == expected(129, 2));
  EXPECT_TRUE(log.pictures[n - 2] == expected(131, 1));
  EXPECT_TRUE(log.pictures[n - 1] == expected(132, 0));
}

}  // namespace
