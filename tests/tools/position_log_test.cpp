// position_log: the intro's player over a module, its position at every player tick on
// the machine's clock, to the row where the song comes back; and the tool as a user runs
// it. Modules are written in code by the S3M writer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/executable.h"
#include "tools/position_log/position_log.h"
#include "tools/s3m_writer/s3m_writer.h"

namespace {

using s3m_writer::cell;
using s3m_writer::command;
using testing_support::TempDir;

// Two timer interrupts of 11927 input clocks (tempo 125) make a player tick.
constexpr double player_tick_s = 2 * 11927 / 1193182.0;

s3m_writer::Module module_with(std::vector<std::uint8_t> orders, std::vector<s3m_writer::Pattern> patterns) {
  s3m_writer::Module m;
  m.orders = std::move(orders);
  s3m_writer::Instrument sample;
  sample.data = std::vector<std::uint8_t>(64, 0x80);
  m.instruments = {sample};
  m.patterns = std::move(patterns);
  return m;
}

// Speed 3 from the first row, a break from row 1 to row 5 of the next pattern past a
// skip marker, then the song's end and its restart.
s3m_writer::Module break_and_skip_module() {
  s3m_writer::Pattern first;
  first.rows = {{cell(0).with_effect(command('A'), 3)}, {cell(1).with_effect(command('C'), 5)}};
  return module_with({0, s3m_writer::order_skip, 1, s3m_writer::order_end}, {first, s3m_writer::Pattern{}});
}

position_log::Course course_of(const s3m_writer::Module& m) {
  TempDir dir;
  const auto bytes = s3m_writer::write_module(m);
  dir.write_file("MOLK20.S3M", std::string(bytes.begin(), bytes.end()));
  return position_log::run_course(dir.path(), 60);
}

using RowAt = std::tuple<int, int, int>;  // order, pattern, row

std::vector<RowAt> rows_of(const position_log::Course& c) {
  std::vector<RowAt> rows;
  for (const auto& at : c.ticks)
    if (at.tick == 0) rows.emplace_back(at.order, at.pattern, at.row);
  return rows;
}

// Given speed 3, a break to row 5 and a skip marker, when the player runs the module,
// then every row has ticks 0-2 at the new speed, the break lands on row 5 of order 2,
// and the log ends on order 0 row 0 again, after 61 rows of 3 ticks on the machine's clock.
TEST(PositionLog, FollowsSpeedBreakSkipMarkerAndRestart) {
  const auto course = course_of(break_and_skip_module());
  ASSERT_TRUE(course.loaded);
  ASSERT_TRUE(course.repeated);

  std::vector<RowAt> expected = {{0, 0, 0}, {0, 0, 1}};
  for (int row = 5; row < 64; ++row) expected.emplace_back(2, 1, row);
  expected.emplace_back(0, 0, 0);
  EXPECT_EQ(rows_of(course), expected);

  ASSERT_EQ(course.ticks.size(), 61u * 3 + 1);
  for (std::size_t i = 0; i < course.ticks.size(); ++i) {
    const auto& at = course.ticks[i];
    EXPECT_EQ(at.tick, i % 3) << i;
    EXPECT_EQ(at.speed, 3) << i;
    EXPECT_EQ(at.tempo, 125) << i;
    EXPECT_NEAR(at.seconds, static_cast<double>(i) * player_tick_s, 1e-6) << i;
  }
}

// menu.s3m of Debian's pachi-data holds every pattern cut short: its packed length ends
// inside the last row, before the 64th row end, and the bytes after it (padding, then
// the next block) hold a speed command for a reader that goes on. Given such a pattern,
// whose cut entry would read "A20" past the length, when the player runs it, then row
// 63 plays at the song's speed and the first pass is 64 rows of 6 ticks.
TEST(PositionLog, BytesPastAPatternsPackedLengthNeverReachThePlayer) {
  s3m_writer::Pattern cut;
  std::vector<std::uint8_t> packed(63, 0);                 // rows 0-62 empty
  packed.insert(packed.end(), {0x81, command('Q'), 0x03});  // row 63: channel 1, Q03
  packed.push_back(0x82);                                   // channel 2 with an effect...
  const auto length = static_cast<std::uint16_t>(2 + packed.size());
  packed.insert(packed.end(), {command('A'), 0x20, 0x00});  // ...whose bytes lie past the length
  cut.raw_packed = packed;
  cut.packed_length = length;
  const auto course = course_of(module_with({0, s3m_writer::order_end}, {cut}));
  ASSERT_TRUE(course.loaded);
  ASSERT_TRUE(course.repeated);
  ASSERT_EQ(course.ticks.size(), 64u * 6 + 1);
  EXPECT_EQ(course.ticks[63 * 6].row, 63);
  EXPECT_EQ(course.ticks[63 * 6].speed, 6);
  EXPECT_NEAR(course.ticks.back().seconds, 64 * 6 * player_tick_s, 1e-6);
}

// A pattern cut short as menu.s3m's are, its packed length ending inside row 63 on an
// entry for channel 2 whose effect bytes, A20, lie past the length; then a pattern that
// sets the speed back to 6.
s3m_writer::Module cut_short_module() {
  s3m_writer::Pattern cut;
  std::vector<std::uint8_t> packed(63, 0);
  packed.push_back(0x82);
  const auto length = static_cast<std::uint16_t>(2 + packed.size());
  packed.insert(packed.end(), {command('A'), 0x20, 0x00});
  cut.raw_packed = packed;
  cut.packed_length = length;
  s3m_writer::Pattern back;
  back.rows = {{cell(0).with_effect(command('A'), 6)}};
  return module_with({0, 1, s3m_writer::order_end}, {cut, back});
}

bool on_path(const char* tool) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');)
    if (!folder.empty() && std::filesystem::exists(std::filesystem::path(folder) / tool)) return true;
  return false;
}

// Given the cut-short module, when compare_courses.py sets our course beside xmp's and
// openmpt123's, then it finds the same rows in the same order and names order 1's first
// row as where the timing parts: the players read the A20 past the length and hold row
// 63 for 32 ticks instead of 6, 0.52 s.
TEST(CompareCourses, NamesTheRowWhereThePlayersPart) {
  for (const char* tool : {"xmp", "openmpt123", "script", "python3"})
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
  TempDir dir;
  const auto bytes = s3m_writer::write_module(cut_short_module());
  dir.write_file("cut.s3m", std::string(bytes.begin(), bytes.end()));
  const char* home = std::getenv("HOME");
  const auto run = testing_support::run_executable(
      MOLK_COMPARE_COURSES, {(dir / "cut.s3m").string(), "--position-log", MOLK_POSITION_LOG},
      {{"PATH", std::getenv("PATH")}, {"HOME", home ? home : dir.path().string()}});
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const std::string& out = run.standard_output;
  // 128 rows of 6 ticks on the machine's clock and at 50 ticks a second; 26 ticks more
  // in the players.
  EXPECT_NE(out.find("first pass: ours 15.354 s (15.360 s at the players' tick rate)"), std::string::npos) << out;
  EXPECT_NE(out.find("first pass: openmpt123 15.8"), std::string::npos) << out;
  for (const char* player : {"xmp", "openmpt123"}) {
    const std::string p = player;
    EXPECT_NE(out.find("course: the same rows in the same order as " + p + " for all 12"), std::string::npos) << out;
    EXPECT_NE(out.find("steps by +0.5"), std::string::npos) << out;
    EXPECT_NE(out.find("at order 1 pattern 1 row 0 (ours 7.680 s, " + p), std::string::npos) << p << "\n" << out;
    EXPECT_NE(out.find("the row before, order 0 pattern 0 row 63, lasts 0.120 s in ours"), std::string::npos) << out;
  }
  EXPECT_EQ(out.find("more steps"), std::string::npos) << out;
}

// Given the module in a file, when the tool runs with --rows, then it prints the header
// and a line per row, and names the first pass on stderr; a usage error exits 2, a file
// it cannot read or a module the loader refuses exits 1 with the reason.
TEST(PositionLog, CommandLine) {
  TempDir dir;
  const auto bytes = s3m_writer::write_module(break_and_skip_module());
  dir.write_file("song.s3m", std::string(bytes.begin(), bytes.end()));
  const auto run = testing_support::run_executable(MOLK_POSITION_LOG, {(dir / "song.s3m").string(), "--rows"});
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  std::istringstream out(run.standard_output);
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u + 61 + 1);
  EXPECT_EQ(lines[0], position_log::header_line);
  EXPECT_EQ(lines[1], "0.000 0 0 0 0 3 125");
  EXPECT_EQ(lines[3], "0.120 2 1 5 0 3 125");
  EXPECT_EQ(lines.back(), "3.659 0 0 0 0 3 125");
  EXPECT_EQ(run.standard_error, "position_log: first pass 3.659 s, then order 0 row 0 again\n");

  EXPECT_EQ(testing_support::run_executable(MOLK_POSITION_LOG, {}).exit_code, 2);
  EXPECT_EQ(testing_support::run_executable(MOLK_POSITION_LOG, {"a.s3m", "--seconds", "x"}).exit_code, 2);
  const auto missing = testing_support::run_executable(MOLK_POSITION_LOG, {(dir / "none.s3m").string()});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.standard_error.find("cannot read"), std::string::npos) << missing.standard_error;
  dir.write_file("text.s3m", "not a module");
  const auto refused = testing_support::run_executable(MOLK_POSITION_LOG, {(dir / "text.s3m").string()});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.standard_error.find("does not take"), std::string::npos) << refused.standard_error;
}

}  // namespace
