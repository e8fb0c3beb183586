// The S3M writer: fields land at their offsets, parapointers reach what they point at,
// patterns pack as the format says, overrides really store malformed values, and an
// independent player accepts what it writes.
#include "tools/s3m_writer/s3m_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/executable.h"
#include "tests/support/required_tool.h"

namespace {

using namespace s3m_writer;
using Bytes = std::vector<std::uint8_t>;

std::uint16_t u16_at(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(u16_at(b, at)) | (static_cast<std::uint32_t>(u16_at(b, at + 2)) << 16);
}
std::string text_at(const Bytes& b, std::size_t at, std::size_t n) { return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n)); }

TEST(S3mWriterHeader, FieldsLandAtTheirOffsets) {
  // Given a module with every header field set to a recognisable value
  Module m = example_module();
  m.title = "title";
  m.song_flags = 0x1234;
  m.tracker_version = 0x1301;
  m.sample_format = sample_format_signed;
  m.global_volume = 48;
  m.speed = 3;
  m.tempo = 150;
  m.master_volume = 0x22;
  m.ultraclick = 8;
  m.special = 0xBEEF;
  m.channel_settings[5] = 12;
  // When it is written
  const Bytes b = write_module(m);
  // Then each field is where the format puts it
  EXPECT_EQ(text_at(b, 0x00, 5), "title");
  EXPECT_EQ(b[0x05], 0);
  EXPECT_EQ(b[0x1C], 0x1A);
  EXPECT_EQ(b[0x1D], 16);
  EXPECT_EQ(u16_at(b, 0x20), 2);
  EXPECT_EQ(u16_at(b, 0x22), 1);
  EXPECT_EQ(u16_at(b, 0x24), 2);
  EXPECT_EQ(u16_at(b, 0x26), 0x1234);
  EXPECT_EQ(u16_at(b, 0x28), 0x1301);
  EXPECT_EQ(u16_at(b, 0x2A), 1);
  EXPECT_EQ(text_at(b, 0x2C, 4), "SCRM");
  EXPECT_EQ(b[0x30], 48);
  EXPECT_EQ(b[0x31], 3);
  EXPECT_EQ(b[0x32], 150);
  EXPECT_EQ(b[0x33], 0x22);
  EXPECT_EQ(b[0x34], 8);
  EXPECT_EQ(b[0x35], 0) << "no pan table, no marker";
  EXPECT_EQ(u16_at(b, 0x3E), 0xBEEF);
  EXPECT_EQ(b[0x40], 0);
  EXPECT_EQ(b[0x41], 8);
  EXPECT_EQ(b[0x45], 12);
  EXPECT_EQ(b[0x5F], channel_disabled);
  EXPECT_EQ(b[0x60], 0);
  EXPECT_EQ(b[0x61], 1);
  EXPECT_EQ(b.size() % 16, 0u);
}

TEST(S3mWriterHeader, PanTableFollowsTheParapointersWithItsMarker) {
  // Given a module with a pan table
  Module m = example_module();
  std::array<std::uint8_t, 32> pans{};
  for (std::size_t i = 0; i < pans.size(); ++i) pans[i] = static_cast<std::uint8_t>(pan_table_entry_valid | (i & 15));
  m.pan_table = pans;
  Layout layout;
  // When it is written
  const Bytes b = write_module(m, &layout);
  // Then the marker is 0xFC and the table sits right after the pattern parapointers
  EXPECT_EQ(b[0x35], default_pan_marker);
  EXPECT_EQ(layout.pan_table, 0x60u + 2 + 2 * 1 + 2 * 2);
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(b[layout.pan_table + i], pans[i]);
}

TEST(S3mWriterHeader, CountOverridesDisagreeWithTheTables) {
  // Given counts that the lists do not match (an odd order count of 7 over 6 orders)
  Module m = example_module();
  m.orders = {0, 1, 0, 1, 0, order_end};
  m.order_count = 7;
  m.instrument_count = 0;
  m.pattern_count = 40000;
  Layout layout;
  const Bytes b = write_module(m, &layout);
  // Then the header stores them while the tables follow the lists
  EXPECT_EQ(u16_at(b, 0x20), 7);
  EXPECT_EQ(u16_at(b, 0x22), 0);
  EXPECT_EQ(u16_at(b, 0x24), 40000);
  EXPECT_EQ(layout.instrument_parapointer_table, 0x60u + 6);
}

TEST(S3mWriterLayout, ParapointersAreAlignedAndReachTheirTargets) {
  // Given a module with a sampled, an empty and an AdLib instrument and an omitted pattern
  Module m = example_module();
  Instrument empty;
  empty.type = static_cast<std::uint8_t>(InstrumentType::empty);
  Instrument adlib;
  adlib.type = static_cast<std::uint8_t>(InstrumentType::adlib_snare);
  adlib.adlib_registers = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  Instrument second;
  second.data = Bytes(100000, 0x55);
  m.instruments = {m.instruments[0], empty, adlib, second};
  Pattern omitted;
  omitted.omitted = true;
  m.patterns.push_back(omitted);
  Layout layout;
  // When it is written
  const Bytes b = write_module(m, &layout);
  // Then every instrument parapointer leads to its header on a paragraph boundary
  for (std::size_t i = 0; i < m.instruments.size(); ++i) {
    const std::size_t at = std::size_t{u16_at(b, layout.instrument_parapointer_table + 2 * i)} * 16;
    EXPECT_EQ(at, layout.instrument_headers[i]);
    EXPECT_EQ(b[at], m.instruments[i].type);
  }
  EXPECT_EQ(text_at(b, layout.instrument_headers[0] + 0x4C, 4), "SCRS");
  EXPECT_EQ(text_at(b, layout.instrument_headers[1] + 0x4C, 4), std::string(4, '\0'));
  EXPECT_EQ(text_at(b, layout.instrument_headers[2] + 0x4C, 4), "SCRI");
  EXPECT_EQ(b[layout.instrument_headers[2] + 0x10], 1);
  EXPECT_EQ(b[layout.instrument_headers[2] + 0x1B], 12);
  // and each 24-bit sample parapointer leads to its data
  for (std::size_t i : {std::size_t{0}, std::size_t{3}}) {
    const std::size_t h = layout.instrument_headers[i];
    const std::size_t at = ((std::size_t{b[h + 0x0D]} << 16) | u16_at(b, h + 0x0E)) * 16;
    EXPECT_EQ(at, layout.samples[i]);
    EXPECT_EQ(at % 16, 0u);
    EXPECT_EQ(u32_at(b, h + 0x10), m.instruments[i].data.size());
    EXPECT_EQ(b[at], m.instruments[i].data[0]);
  }
  // and patterns: aligned, length word first; the omitted one has parapointer 0
  for (std::size_t p = 0; p < 2; ++p) {
    const std::size_t at = std::size_t{u16_at(b, layout.pattern_parapointer_table + 2 * p)} * 16;
    EXPECT_EQ(at, layout.patterns[p]);
    EXPECT_EQ(u16_at(b, at), pack_pattern(m.patterns[p]).size());
  }
  EXPECT_EQ(u16_at(b, layout.pattern_parapointer_table + 4), 0);
}

TEST(S3mWriterLayout, OverriddenParapointersAndFieldsAreStoredAsGiven) {
  Module m = example_module();
  m.instruments[0].sample_parapointer = 0xABCDEF;
  m.instruments[0].length = 0xFFFFFFFF;
  m.instruments[0].packing = 1;
  m.instruments[0].flags = sample_16bit | sample_stereo;
  m.instruments[0].signature = "XXXX";
  m.instrument_parapointers = {0x0001};
  m.pattern_parapointers = {std::nullopt, 0xFFFF};
  Layout layout;
  const Bytes b = write_module(m, &layout);
  const std::size_t h = layout.instrument_headers[0];
  EXPECT_EQ(b[h + 0x0D], 0xAB);
  EXPECT_EQ(u16_at(b, h + 0x0E), 0xCDEF);
  EXPECT_EQ(u32_at(b, h + 0x10), 0xFFFFFFFFu);
  EXPECT_EQ(b[h + 0x1E], 1);
  EXPECT_EQ(b[h + 0x1F], sample_16bit | sample_stereo);
  EXPECT_EQ(text_at(b, h + 0x4C, 4), "XXXX");
  EXPECT_EQ(u16_at(b, layout.instrument_parapointer_table), 0x0001);
  EXPECT_EQ(u16_at(b, layout.pattern_parapointer_table), layout.patterns[0] / 16);
  EXPECT_EQ(u16_at(b, layout.pattern_parapointer_table + 2), 0xFFFF);
}

TEST(S3mWriterLayout, SampleLengthCountsFramesOfWideSamples) {
  struct Case {
    std::uint8_t flags;
    std::uint32_t expected_length;
  };
  for (const Case c : {Case{0, 400}, Case{sample_16bit, 200}, Case{sample_stereo, 200},
                       Case{sample_16bit | sample_stereo, 100}}) {
    Module m = example_module();
    m.instruments[0].data = Bytes(400, 1);
    m.instruments[0].flags = c.flags;
    Layout layout;
    const Bytes b = write_module(m, &layout);
    EXPECT_EQ(u32_at(b, layout.instrument_headers[0] + 0x10), c.expected_length) << int{c.flags};
  }
}

TEST(S3mWriterPattern, CellsPackByTheirFields) {
  struct Case {
    const char* name;
    Cell cell;
    Bytes expected;  // the entry, before the row's end byte
  };
  const Case cases[] = {
      {"note and instrument", cell(1).with_note(note(4, 0), 1), {0x21, 0x40, 0x01}},
      {"volume only", cell(2).with_volume(0x20), {0x42, 0x20}},
      {"effect only", cell(0).with_effect(command('A'), 6), {0x80, 0x01, 0x06}},
      {"everything", cell(31).with_note(note(5, 10), 3).with_volume(64).with_effect(command('D'), 0x0F),
       {0xFF, 0x5A, 0x03, 0x40, 0x04, 0x0F}},
      {"note without instrument", cell(3).with_note_only(note_cut), {0x23, 0xFE, 0x00}},
      {"instrument without note", cell(3).with_instrument_only(5), {0x23, 0xFF, 0x05}},
  };
  for (const Case& c : cases) {
    Pattern pattern;
    pattern.rows = {{c.cell}};
    const Bytes packed = pack_pattern(pattern);
    Bytes expected = {0, 0};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    expected.insert(expected.end(), 64, 0);
    put_u16(expected, 0, static_cast<std::uint16_t>(expected.size()));
    EXPECT_EQ(packed, expected) << c.name;
  }
}

TEST(S3mWriterPattern, EmptyPatternIsSixtyFourRowEnds) {
  const Bytes packed = pack_pattern(Pattern{});
  ASSERT_EQ(packed.size(), 66u);
  EXPECT_EQ(u16_at(packed, 0), 66);
  for (std::size_t i = 2; i < packed.size(); ++i) EXPECT_EQ(packed[i], 0);
}

TEST(S3mWriterPattern, RawBytesAndLengthOverridesAreWrittenAsGiven) {
  Pattern pattern;
  pattern.raw_packed = Bytes{0x21, 0x40};
  pattern.packed_length = 3;
  EXPECT_EQ(pack_pattern(pattern), (Bytes{3, 0, 0x21, 0x40}));
  Pattern long_one;
  long_one.rows.resize(70);
  EXPECT_EQ(pack_pattern(long_one).size(), 72u) << "rows past 64 are kept";
}

// Runs a player on the module in a temporary file and keeps everything it printed (the
// players exit with 0 even when they reject a file, so the text is what tells).
std::string player_output(const std::string& command_prefix, const Bytes& module) {
  testing_support::TempDir dir;
  const auto path = dir / "writer.s3m";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
  const std::string command = command_prefix + " '" + path.string() + "' 2>&1";
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    pclose(pipe);
  }
  return text;
}

TEST(S3mWriterInterop, IndependentPlayersLoadTheExampleModule) {
  const testing_support::ModulePlayers players = testing_support::module_players();
  if (testing_support::missing(players)) return;
  Module with_pans = example_module();
  with_pans.pan_table = std::array<std::uint8_t, 32>{};
  for (auto& b : *with_pans.pan_table) b = pan_table_entry_valid | 7;
  with_pans.sample_format = sample_format_signed;
  // and one with every kind of instrument the format has
  Module all_kinds = example_module();
  Instrument empty;
  empty.type = static_cast<std::uint8_t>(InstrumentType::empty);
  Instrument adlib;
  adlib.type = static_cast<std::uint8_t>(InstrumentType::adlib_melody);
  adlib.name = "fm";
  Instrument wide = all_kinds.instruments[0];
  wide.flags = sample_16bit | sample_stereo | sample_loops;
  wide.data = Bytes(256, 0x10);
  wide.loop_end = 64;
  all_kinds.instruments = {all_kinds.instruments[0], empty, adlib, wide};
  for (const Module& m : {example_module(), with_pans, all_kinds}) {
    const Bytes b = write_module(m);
    if (players.openmpt123) {
      const std::string out = player_output("openmpt123 --info", b);
      EXPECT_NE(out.find("Type.......: s3m"), std::string::npos) << out;
      EXPECT_NE(out.find("Channels...: 4"), std::string::npos) << out;
      EXPECT_NE(out.find("Samples....: " + std::to_string(m.instruments.size())), std::string::npos) << out;
    }
    if (players.xmp) {
      const std::string out = player_output("xmp --load-only", b);
      EXPECT_NE(out.find("Module type  : Scream Tracker 3"), std::string::npos) << out;
      EXPECT_NE(out.find("Patterns     : 2"), std::string::npos) << out;
    }
  }
}

}  // namespace
