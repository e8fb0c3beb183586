// Instrument loading: records from the header, samples uploaded to card memory in
// chunks of at most 65535 bytes, one after another from the card's next free address.
#include <gtest/gtest.h>

#include "tests/intro/s3m_fixture.h"

namespace {

using namespace s3m_test;
using s3m_writer::Instrument;
using s3m_writer::InstrumentType;

Instrument sampled(std::size_t length, std::uint8_t fill = 0x80) {
  Instrument ins;
  ins.data = Bytes(length, fill);
  return ins;
}

s3m_writer::Module module_with_instruments(std::vector<Instrument> instruments) {
  s3m_writer::Module m = s3m_writer::example_module();
  m.instruments = std::move(instruments);
  return m;
}

// The byte counts of the block reads (int 21 3f with CX above 4) after the seek to
// `position`: the sample chunks.
std::vector<std::uint32_t> chunk_reads_after_seek(const std::string& trace, std::uint32_t position) {
  char seek[64];
  std::snprintf(seek, sizeof seek, "int 21 4200 0005 %04x %04x", position >> 16, position & 0xFFFF);
  std::vector<std::uint32_t> counts;
  bool after = false;
  for (const std::string& call : dos_calls_after_open(trace)) {
    if (call == seek) {
      after = true;
      continue;
    }
    if (!after) continue;
    if (call.rfind("int 21 3f00", 0) != 0) {
      if (call.rfind("int 21 4800", 0) == 0) continue;  // the staging buffer
      break;
    }
    counts.push_back(static_cast<std::uint32_t>(std::stoul(call.substr(17, 4), nullptr, 16)));
  }
  return counts;
}

TEST(S3mInstrumentLoading, SamplesGoUpInChunksOfAtMost65535Bytes) {
  struct Case {
    std::uint32_t length;
    std::vector<std::uint32_t> chunks;
  };
  const Case cases[] = {
      {0, {}},
      {65535, {65535}},
      {65536, {65535, 1}},
      {2 * 65535, {65535, 65535}},
      {3 * 65535 + 5, {65535, 65535, 65535, 5}},
  };
  for (const Case& c : cases) {
    // Given one instrument of this length behind an instrument starting at 1000
    Instrument first = sampled(1000);
    Instrument second = sampled(c.length, 0x81);
    s3m_writer::Layout layout;
    const Bytes file = s3m_writer::write_module(module_with_instruments({first, second}), &layout);
    intro::InstrumentRecord record;
    std::uint32_t dram_pointer = 0;
    const auto r = run_with_module(file, [&](intro::Program& p) {
      ASSERT_TRUE(intro::load_module(p));
      record = instrument(p, 1);
      dram_pointer = p.card.dram_pointer;
    });
    ASSERT_EQ(r.run.result.exit_code, 0) << c.length;
    // Then the reads come in the expected chunks (a zero-length sample reads nothing)
    const std::uint32_t sample_at = c.length ? static_cast<std::uint32_t>(layout.samples[1]) : 0;
    if (c.length) {
      EXPECT_EQ(chunk_reads_after_seek(r.run.trace, sample_at), c.chunks) << c.length;
    }
    // and the sample lies at 1000 onwards, contiguously
    EXPECT_EQ(record.start, 1000u);
    EXPECT_EQ(record.end, 1000u + c.length - 1);
    EXPECT_EQ(dram_pointer, 1000u + c.length);
    EXPECT_EQ(record.flags, intro::instrument_in_card_memory);
    for (std::uint32_t i = 0; i < c.length && 1000 + i < r.card_memory.size(); i += 4099) {
      EXPECT_EQ(r.card_memory[1000 + i], 0x01) << "unsigned 0x81 arrives as 0x01";
    }
    if (c.length) {
      EXPECT_EQ(r.card_memory[1000 + c.length - 1], 0x01);
      EXPECT_EQ(r.card_memory[1000 + c.length], 0x00) << "nothing past the sample";
    }
  }
}

TEST(S3mInstrumentLoading, ZeroLengthSampleReadsAndUploadsNothing) {
  intro::InstrumentRecord record;
  std::uint32_t dram_pointer = 99;
  const auto r = run_with_module(module_with_instruments({sampled(0)}), [&](intro::Program& p) {
    ASSERT_TRUE(intro::load_module(p));
    record = instrument(p, 0);
    dram_pointer = p.card.dram_pointer;
  });
  EXPECT_EQ(record.start, 0u);
  EXPECT_EQ(record.end, 0xFFFFFFFFu);
  EXPECT_EQ(record.flags, 0x08);
  EXPECT_EQ(dram_pointer, 0u);
  std::size_t data_writes = 0;
  for (const auto& line : testing_support::trace_lines(r.run.trace, {"out8"})) {
    if (line.find(" out8 0347 ") != std::string::npos) ++data_writes;
  }
  EXPECT_EQ(data_writes, 0u);
}

TEST(S3mInstrumentLoading, ConsecutiveSamplesGetConsecutiveCardAddresses) {
  // Given samples of 1000 and 500 bytes around an empty instrument, loaded from 0
  Instrument empty;
  empty.type = static_cast<std::uint8_t>(InstrumentType::empty);
  Instrument looping = sampled(500);
  looping.loop_begin = 100;
  looping.loop_end = 400;
  looping.flags = s3m_writer::sample_loops;
  looping.volume = 33;
  looping.c2_speed = 22050;
  std::vector<intro::InstrumentRecord> records;
  std::uint32_t dram_pointer = 0;
  run_with_module(module_with_instruments({sampled(1000), empty, looping}), [&](intro::Program& p) {
    ASSERT_TRUE(intro::load_module(p));
    for (std::uint16_t k = 0; k < 3; ++k) records.push_back(instrument(p, k));
    dram_pointer = p.card.dram_pointer;
  });
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].start, 0u);
  EXPECT_EQ(records[0].end, 999u);
  EXPECT_EQ(records[1].flags, 0) << "the empty instrument";
  EXPECT_EQ(records[1].start, 0u) << "its other fields are defined as 0";
  EXPECT_EQ(records[2].start, 1000u);
  EXPECT_EQ(records[2].end, 1499u);
  EXPECT_EQ(records[2].loop_start, 1100u);
  EXPECT_EQ(records[2].loop_end, 1400u);
  EXPECT_EQ(records[2].volume, 33);
  EXPECT_EQ(records[2].flags, 0x09);
  EXPECT_EQ(records[2].c2_speed, 22050u);
  EXPECT_EQ(dram_pointer, 1500u);
}

TEST(S3mInstrumentLoading, LoopOffsetsAreRelativeToTheSampleStart) {
  Instrument looping = sampled(1000);
  looping.loop_begin = 100;
  looping.loop_end = 900;
  intro::InstrumentRecord record;
  run_with_module(module_with_instruments({sampled(5000), looping}), [&](intro::Program& p) {
    ASSERT_TRUE(intro::load_module(p));
    record = instrument(p, 1);
  });
  EXPECT_EQ(record.loop_start, 5100u);
  EXPECT_EQ(record.loop_end, 5900u);
  EXPECT_EQ(record.flags, 0x08) << "loop values are kept without the loop flag";
}

TEST(S3mInstrumentLoading, UnsignedSamplesAreFlippedAndSignedOnesKept) {
  const Bytes data = {0x00, 0x80, 0xFF, 0x7F, 0x12};
  struct Case {
    std::uint16_t format;
    Bytes expected;
  };
  for (const Case& c : {Case{s3m_writer::sample_format_unsigned, {0x80, 0x00, 0x7F, 0xFF, 0x92}},
                        Case{s3m_writer::sample_format_signed, data}}) {
    s3m_writer::Module m = module_with_instruments({sampled(0)});
    m.instruments[0].data = data;
    m.sample_format = c.format;
    const auto r = run_with_module(m, [&](intro::Program& p) { ASSERT_TRUE(intro::load_module(p)); });
    EXPECT_EQ(Bytes(r.card_memory.begin(), r.card_memory.begin() + 5), c.expected) << c.format;
  }
}

TEST(S3mInstrumentLoading, StereoSampleLoadsItsFirstLengthBytes) {
  Instrument stereo;
  stereo.data = Bytes(200, 0x90);
  stereo.flags = s3m_writer::sample_stereo;  // length field: 100 frames
  intro::InstrumentRecord record;
  std::uint32_t dram_pointer = 0;
  run_with_module(module_with_instruments({stereo}), [&](intro::Program& p) {
    ASSERT_TRUE(intro::load_module(p));
    record = instrument(p, 0);
    dram_pointer = p.card.dram_pointer;
  });
  EXPECT_EQ(record.flags, 0x0A);
  EXPECT_EQ(record.end, 99u);
  EXPECT_EQ(dram_pointer, 100u);
}

TEST(S3mInstrumentLoading, SampleParapointerPastTheFileEndsWithTheShortReadExit) {
  // A sample parapointer far past the end of the file: the read comes back short.
  s3m_writer::Module m = module_with_instruments({sampled(100)});
  m.instruments[0].sample_parapointer = 0xFFFFFF;
  const auto r = run_with_module(m, [&](intro::Program& p) { intro::load_module(p); });
  EXPECT_EQ(r.run.result.exit_code, 5);
}

// Instruments that all point at the first one's sample, as a hostile file may have
// them: the file stays small however much card memory the instruments ask for.
s3m_writer::Module module_sharing_one_sample(std::size_t instruments, std::uint32_t length) {
  Instrument first;
  first.data.resize(length);
  for (std::uint32_t i = 0; i < length; ++i) first.data[i] = static_cast<std::uint8_t>(i % 251);
  s3m_writer::Module m = module_with_instruments({first});
  const Bytes bytes = s3m_writer::write_module(m);
  const auto u16_at = [&](std::size_t at) { return static_cast<std::size_t>(bytes[at] | bytes[at + 1] << 8); };
  const std::size_t header = u16_at(0x60 + u16_at(0x20)) * 16;
  Instrument sharer;
  sharer.length = length;
  sharer.sample_parapointer =
      static_cast<std::uint32_t>(bytes[header + 0x0D] << 16 | bytes[header + 0x0E] | bytes[header + 0x0F] << 8);
  m.instruments.resize(instruments, sharer);
  return m;
}

// Given samples that together need more than the card's 1 MB, then the module is
// rejected before any byte would go past the end, so nothing is overwritten and no
// load uploads more than the card holds; samples that fill it exactly still load.
TEST(S3mInstrumentLoading, SamplesMustFitTheCardTogether) {
  struct Case {
    const char* what;
    std::size_t instruments;
    std::uint32_t length;
    bool loads;
    std::uint32_t uploaded;  // where the card's next free address ends
  };
  const Case cases[] = {
      {"16 x 64 KB fill the card exactly", 16, 65536, true, 1u << 20},
      {"17 x 61681 bytes are one byte too many", 17, 61681, false, 16 * 61681},
      {"3000 instruments share one 1000-byte sample", 3000, 1000, false, 1048 * 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool loaded = false;
    std::uint32_t dram_pointer = 0;
    const auto r = run_with_module(module_sharing_one_sample(c.instruments, c.length), [&](intro::Program& p) {
      loaded = intro::load_module(p);
      dram_pointer = p.card.dram_pointer;
    });
    EXPECT_EQ(r.run.result.exit_code, 0);
    EXPECT_EQ(loaded, c.loads);
    EXPECT_EQ(dram_pointer, c.uploaded);
    // The first sample is where it went up, not overwritten by a later one.
    for (std::uint32_t i = 0; i < c.length; i += 997)
      ASSERT_EQ(r.card_memory[i], static_cast<std::uint8_t>((i % 251) ^ 0x80)) << "at " << i;
  }
}

}  // namespace
