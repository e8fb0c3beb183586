// Pattern unpacking: packed entries land in fixed cells of their channel's column, with
// the note converted and the effect translated; malformed packed data stays inside the
// 64 rows; patterns the file leaves out are empty.
#include <gtest/gtest.h>

#include "tests/intro/s3m_fixture.h"

namespace {

using namespace s3m_test;
using s3m_writer::cell;
using s3m_writer::command;
using s3m_writer::Pattern;

TEST(S3mNoteConversion, FileNotesBecomeSemitoneAndOctaveBits) {
  struct Case {
    std::uint8_t file_note;
    std::uint8_t expected;
  };
  for (const Case c : {Case{0x40, 0x08}, Case{0x5A, 0xAA}, Case{0x7B, 0xBE}, Case{0x00, 0x00}, Case{0xFE, 0x01},
                       Case{0xFF, 0xFF}, Case{0xC4, 0x48} /* bit 7 plays no part */, Case{0x0B, 0xB0}}) {
    EXPECT_EQ(intro::convert_note(c.file_note), c.expected) << std::hex << int{c.file_note};
  }
}

// Loads a four-channel module with one pattern and returns that pattern's cells.
std::vector<intro::PatternCell> unpacked(const Pattern& pattern, int* exit_code = nullptr) {
  std::vector<intro::PatternCell> cells;
  const auto r = run_with_module(module_with_patterns({pattern}), [&](intro::Program& p) {
    EXPECT_TRUE(intro::load_module(p));
    cells = pattern_cells(p, 0);
  });
  if (exit_code) *exit_code = r.run.result.exit_code;
  return cells;
}

struct CellCase {
  const char* name;
  std::vector<std::vector<s3m_writer::Cell>> rows;
  int row;
  int column;
  intro::PatternCell expected;
};

TEST(S3mPatternUnpacking, EntriesFillTheirCells) {
  const CellCase cases[] = {
      {"note and instrument", {{cell(1).with_note(0x40, 1)}}, 0, 1, {0x08, 1, 0xFF, 0, 0}},
      {"volume only", {{cell(2).with_volume(0x20)}}, 0, 2, {0xFF, 0xFF, 0x20, 0, 0}},
      {"note cut", {{cell(3).with_note_only(0xFE)}}, 0, 3, {0x01, 0x00, 0xFF, 0, 0}},
      {"instrument without note", {{cell(0).with_instrument_only(5)}}, 0, 0, {0xFF, 5, 0xFF, 0, 0}},
      {"effect A 6", {{cell(0).with_effect(command('A'), 6)}}, 0, 0, {0xFF, 0xFF, 0xFF, 0x20, 6}},
      {"untranslated effect stays empty", {{cell(0).with_effect(command('S'), 0x2F)}}, 0, 0, {0xFF, 0xFF, 0xFF, 0, 0}},
      {"everything", {{cell(3).with_note(0x5A, 2).with_volume(64).with_effect(command('D'), 0x0F)}}, 0, 3,
       {0xAA, 2, 64, 0x11, 0xF1}},
      {"two entries in one row add up", {{cell(1).with_note(0x40, 1), cell(1).with_volume(10)}}, 0, 1,
       {0x08, 1, 10, 0, 0}},
  };
  for (const CellCase& c : cases) {
    Pattern pattern;
    pattern.rows = c.rows;
    const auto cells = unpacked(pattern);
    ASSERT_EQ(cells.size(), 4u * 64) << c.name;
    for (int r = 0; r < 64; ++r) {
      for (int col = 0; col < 4; ++col) {
        const auto& got = cells[static_cast<std::size_t>(r * 4 + col)];
        if (r == c.row && col == c.column) {
          EXPECT_EQ(got.note, c.expected.note) << c.name;
          EXPECT_EQ(got.instrument, c.expected.instrument) << c.name;
          EXPECT_EQ(got.volume, c.expected.volume) << c.name;
          EXPECT_EQ(got.effect, c.expected.effect) << c.name;
          EXPECT_EQ(got.parameter, c.expected.parameter) << c.name;
        } else {
          EXPECT_TRUE(cell_is_empty(got)) << c.name << " row " << r << " column " << col;
        }
      }
    }
  }
}

TEST(S3mPatternUnpacking, RowsAndColumnsAreIndexedRowMajor) {
  // Given entries on the last row and in the last column
  Pattern pattern;
  pattern.rows.resize(64);
  pattern.rows[63] = {cell(3).with_volume(7)};
  pattern.rows[1] = {cell(0).with_volume(9)};
  const auto cells = unpacked(pattern);
  EXPECT_EQ(cells[63 * 4 + 3].volume, 7);
  EXPECT_EQ(cells[1 * 4 + 0].volume, 9);
}

struct RawCase {
  const char* name;
  Bytes packed;                        // after the length word
  std::optional<std::uint16_t> length;  // default: the true length
  // (row, column, volume) of the only non-empty cells
  std::vector<std::array<int, 3>> volumes;
};

TEST(S3mPatternUnpacking, MalformedPackedDataStaysInsideSixtyFourRows) {
  Bytes too_many_rows(100, 0);  // 100 row ends, then an entry for "row 100"
  too_many_rows.insert(too_many_rows.end(), {0x41, 0x33, 0});
  Bytes ends_early = {0x41, 0x05, 0, 0, 0};  // three rows only
  Bytes runs_out_in_entry = {0, 0x41};       // the volume byte lies past the length
  Bytes garbage_after_64 = Bytes(64, 0);
  garbage_after_64.insert(garbage_after_64.end(), {0x41, 0x22, 0x41, 0x22});
  const RawCase cases[] = {
      {"64 row ends only", Bytes(64, 0), std::nullopt, {}},
      {"more than 64 row ends", too_many_rows, std::nullopt, {}},
      {"length past the 64th row end", garbage_after_64, std::nullopt, {}},
      {"fewer than 64 rows", ends_early, std::nullopt, {{0, 1, 5}}},
      {"length runs out inside an entry", runs_out_in_entry, std::nullopt, {}},
      {"length shorter than its own word", {0x41, 0x05, 0}, 1, {}},
      {"length of just the word", {0x41, 0x05, 0}, 2, {}},
      {"length 0", {0x41, 0x05, 0}, 0, {}},
      // The second entry's volume still fits; its effect does not and is never read.
      {"entry cut after its volume", {0x41, 0x06, 0xC1, 0x07, 0x01}, 6, {{0, 1, 7}}},
  };
  for (const RawCase& c : cases) {
    // Given raw packed data; when the module loads (the load goes on and allocates again,
    // which a damaged memory chain would refuse)
    Pattern pattern;
    pattern.raw_packed = c.packed;
    if (c.length) pattern.packed_length = *c.length;
    int exit_code = -1;
    const auto cells = unpacked(pattern, &exit_code);
    EXPECT_EQ(exit_code, 0) << c.name;
    ASSERT_EQ(cells.size(), 4u * 64) << c.name;
    // Then only the expected cells hold anything
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const int row = static_cast<int>(i / 4);
      const int column = static_cast<int>(i % 4);
      bool expected_set = false;
      for (const auto& v : c.volumes) {
        if (v[0] == row && v[1] == column) {
          expected_set = true;
          EXPECT_EQ(cells[i].volume, v[2]) << c.name;
        }
      }
      if (!expected_set) {
        EXPECT_TRUE(cell_is_empty(cells[i])) << c.name << " row " << row << " column " << column;
      }
    }
  }
}

TEST(S3mPatternUnpacking, ReadsStopWhereThePatternEnds) {
  // Given a pattern whose length goes 4 bytes past its 64th row end, when it is
  // unpacked, then the file is left right after that row end
  Pattern pattern;
  pattern.raw_packed = Bytes(64, 0);
  pattern.raw_packed->insert(pattern.raw_packed->end(), {0x41, 0x22, 0x41, 0x22});
  int next_byte = -1;
  run_with_module(module_with_patterns({pattern}), [&](intro::Program& p) {
    ASSERT_TRUE(intro::load_module(p));
    intro::file_seek(p, p.song.vars.module_file, 0x60 + 2 + 2);  // the pattern's parapointer
    intro::file_seek(p, p.song.vars.module_file, std::uint32_t{intro::file_read_u16(p, p.song.vars.module_file)} * 16);
    intro::unpack_pattern(p);
    next_byte = intro::file_read_u8(p, p.song.vars.module_file);
  });
  EXPECT_EQ(next_byte, 0x41);
}

TEST(S3mPatternUnpacking, OmittedPatternIsEmptyAndReadsNothing) {
  // Given a second pattern with parapointer 0
  Pattern omitted;
  omitted.omitted = true;
  Pattern first;
  first.rows = {{cell(0).with_volume(1)}};
  std::vector<intro::PatternCell> cells;
  intro::BlockHandle blocks[2] = {};
  const auto r = run_with_module(module_with_patterns({first, omitted}), [&](intro::Program& p) {
    ASSERT_TRUE(intro::load_module(p));
    cells = pattern_cells(p, 1);
    blocks[0] = intro::block_records<intro::BlockHandle>(p, p.song.vars.pattern_table)[0];
    blocks[1] = intro::block_records<intro::BlockHandle>(p, p.song.vars.pattern_table)[1];
  });
  // Then its cells are all empty, in a block of its own
  ASSERT_EQ(cells.size(), 256u);
  for (const auto& c : cells) EXPECT_TRUE(cell_is_empty(c));
  EXPECT_NE(blocks[0], blocks[1]);
  // and right after its parapointer was read comes the seek of the pan table, no other
  const auto calls = dos_calls_after_open(r.run.trace);
  const std::string pointer_seek = "int 21 4200 0005 0000 " + [] {
    char b[5];
    std::snprintf(b, sizeof b, "%04x", 0x60 + 2 + 2 + 2);
    return std::string(b);
  }();
  std::size_t i = 0;
  while (i < calls.size() && calls[i] != pointer_seek) ++i;
  ASSERT_LT(i + 3, calls.size());
  EXPECT_EQ(calls[i + 1], "int 21 3f00 0005 0002 0000");
  EXPECT_EQ(calls[i + 2].substr(0, 11), "int 21 4800") << "the empty pattern's block";
  EXPECT_EQ(calls[i + 3], "int 21 4200 0005 0000 0068") << "then the pan table, with no seek between";
}

TEST(S3mPatternUnpacking, MakeEmptyPatternFillsAWholeBlock) {
  std::size_t block_size = 0;
  std::vector<intro::PatternCell> cells;
  run_with_module(s3m_writer::example_module(), [&](intro::Program& p) {
    p.song.vars.channel_count = 4;
    const intro::BlockHandle block = intro::make_empty_pattern(p);
    block_size = intro::block_bytes(p, block).size();
    const auto* first = intro::block_records<intro::PatternCell>(p, block);
    cells.assign(first, first + 256);
  });
  EXPECT_GE(block_size, 1280u);
  EXPECT_LE(block_size, 1280u + 16);
  for (const auto& c : cells) EXPECT_TRUE(cell_is_empty(c));
}

TEST(S3mPatternUnpacking, DisabledSettingsBetweenEnabledOnesKeepFileOrder) {
  // Given settings left, disabled, right, disabled... and data for every file channel
  s3m_writer::Module m = module_with_patterns({});
  m.channel_settings.fill(s3m_writer::channel_disabled);
  m.channel_settings[0] = 2;
  m.channel_settings[2] = 10;
  Pattern pattern;
  pattern.rows = {{cell(0).with_volume(10), cell(1).with_volume(11), cell(2).with_volume(12), cell(31).with_volume(13)}};
  m.patterns = {pattern};
  std::vector<intro::PatternCell> cells;
  run_with_module(m, [&](intro::Program& p) {
    ASSERT_TRUE(intro::load_module(p));
    EXPECT_EQ(p.song.vars.channel_count, 2);
    cells = pattern_cells(p, 0);
  });
  // Then file channel 0 is column 0, file channel 2 column 1, and the rest is dropped
  ASSERT_EQ(cells.size(), 128u);
  EXPECT_EQ(cells[0].volume, 10);
  EXPECT_EQ(cells[1].volume, 12);
  for (std::size_t i = 2; i < cells.size(); ++i) EXPECT_TRUE(cell_is_empty(cells[i])) << i;
}

TEST(S3mPatternUnpacking, DataForChannelsPastTheEnabledOnesIsDropped) {
  // Given the first four settings enabled and data for channels 4 and 17
  Pattern pattern;
  pattern.rows = {{cell(4).with_volume(1), cell(17).with_note(0x40, 1)}};
  const auto cells = unpacked(pattern);
  // Then no column receives it (column 0 in particular)
  for (const auto& c : cells) EXPECT_TRUE(cell_is_empty(c));
}

}  // namespace
