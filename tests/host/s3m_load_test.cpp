// The built intro, run as a user runs it, on modules written by the S3M writer: a good
// module loads (its samples reach card memory as signed bytes), a rejected one ends
// silently with 0, a truncated one with 5.
#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <sstream>

#include "tests/support/executable.h"
#include "tests/support/machine_harness.h"
#include "tools/s3m_writer/s3m_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::run_executable;
using testing_support::TempDir;

const std::map<std::string, std::string> card_environment = {{"ULTRASND", "240,1,1,5,5"}};

struct IntroRun {
  testing_support::ExecutableRun run;
  std::string trace;
};

IntroRun run_intro_on(const Bytes& module) {
  TempDir dir;
  dir.write_file("MOLK20.S3M", std::string(module.begin(), module.end()));
  IntroRun r;
  r.run = run_executable("intro",
                         {"--headless", "--dir", dir.path().string(), "--gus-port", "240", "--trace",
                          (dir / "trace.txt").string()},
                         card_environment);
  r.trace = testing_support::read_file(dir / "trace.txt");
  return r;
}

TEST(S3mLoadEndToEnd, WrittenModuleLoadsAndItsSamplesReachCardMemorySigned) {
  // Given the writer's example module with a second, ramp sample that shows every byte value flipped
  s3m_writer::Module m = s3m_writer::example_module();
  s3m_writer::Instrument ramp;
  for (int i = 0; i < 256; ++i) ramp.data.push_back(static_cast<std::uint8_t>(i));
  m.instruments.push_back(ramp);
  const Bytes file = s3m_writer::write_module(m);
  // When the intro runs on it headless
  const IntroRun r = run_intro_on(file);
  // Then it ends normally after the closing text
  EXPECT_EQ(r.run.exit_code, 0) << r.run.standard_error;
  EXPECT_FALSE(r.run.standard_output.empty());
  // and the trace shows the module opened and read through DOS
  EXPECT_NE(r.trace.find("int 21 3d00 0000 0000 0000 \"MOLK20.S3M\""), std::string::npos);
  EXPECT_NE(r.trace.find("int 21 3f00 0005 001c 0000"), std::string::npos) << "the 28-byte title";
  // and every sample byte written to the card's data port, flipped to signed, in order
  Bytes expected;
  for (const auto& ins : m.instruments)
    for (std::uint8_t b : ins.data) expected.push_back(static_cast<std::uint8_t>(b ^ 0x80));
  // (each data byte goes to the address last written to the 16-bit data port)
  Bytes written;
  std::vector<std::uint32_t> addresses;
  std::uint32_t address = 0;
  for (const std::string& line : testing_support::trace_lines(r.trace, {"out8", "out16"})) {
    std::istringstream in(line);
    std::string t, event, port, value;
    in >> t >> event >> port >> value;
    if (event == "out16" && port == "0344") address = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
    if (event == "out8" && port == "0347") {
      written.push_back(static_cast<std::uint8_t>(std::stoul(value, nullptr, 16)));
      addresses.push_back(address);
    }
  }
  std::vector<std::uint32_t> expected_addresses(expected.size());
  for (std::uint32_t i = 0; i < expected.size(); ++i) expected_addresses[i] = i;
  EXPECT_EQ(written, expected);
  EXPECT_EQ(addresses, expected_addresses) << "from card address 0, the second sample right after the first";
}

TEST(S3mLoadEndToEnd, RejectedModulesEndSilentlyWithZero) {
  struct Case {
    const char* name;
    std::function<void(s3m_writer::Module&)> change;
  };
  const Case cases[] = {
      {"type 17", [](s3m_writer::Module& m) { m.type = 17; }},
      {"order count 0", [](s3m_writer::Module& m) { m.order_count = 0; }},
      {"no instruments", [](s3m_writer::Module& m) { m.instrument_count = 0; }},
      {"no patterns", [](s3m_writer::Module& m) { m.pattern_count = 0; }},
      {"sample format 3", [](s3m_writer::Module& m) { m.sample_format = 3; }},
      {"channel setting 16", [](s3m_writer::Module& m) { m.channel_settings[1] = 16; }},
      {"no enabled channel", [](s3m_writer::Module& m) { m.channel_settings.fill(0xFF); }},
      {"AdLib instrument", [](s3m_writer::Module& m) { m.instruments[0].type = 2; }},
      {"packed sample", [](s3m_writer::Module& m) { m.instruments[0].packing = 1; }},
      {"16-bit sample", [](s3m_writer::Module& m) { m.instruments[0].flags = s3m_writer::sample_16bit; }},
      {"too many instruments for a table", [](s3m_writer::Module& m) { m.instrument_count = 40000; }},
  };
  for (const Case& c : cases) {
    s3m_writer::Module m = s3m_writer::example_module();
    c.change(m);
    const IntroRun r = run_intro_on(s3m_writer::write_module(m));
    EXPECT_EQ(r.run.exit_code, 0) << c.name << r.run.standard_error;
    EXPECT_EQ(r.run.standard_output, "") << c.name;
    // The program says nothing; the host's one line on stderr says why it ended.
    EXPECT_NE(r.run.standard_error.find("is not a Scream Tracker 3 module"), std::string::npos) << c.name;
    EXPECT_EQ(std::count(r.run.standard_error.begin(), r.run.standard_error.end(), '\n'), 1) << c.name;
    EXPECT_NE(r.trace.find(" exit 0"), std::string::npos) << c.name;
  }
}

// Trackers other than Scream Tracker write odd order counts, their tables right after
// the odd-length list.
TEST(S3mLoadEndToEnd, ModuleWithAnOddOrderCountPlaysToTheEnd) {
  for (const std::vector<std::uint8_t>& orders : {std::vector<std::uint8_t>{0, 1, 0}, std::vector<std::uint8_t>{1}}) {
    s3m_writer::Module m = s3m_writer::example_module();
    m.orders = orders;
    const IntroRun r = run_intro_on(s3m_writer::write_module(m));
    EXPECT_EQ(r.run.exit_code, 0) << orders.size() << " orders: " << r.run.standard_error;
    EXPECT_FALSE(r.run.standard_output.empty()) << orders.size() << " orders: the closing text";
    std::size_t sample_bytes = 0;
    for (const std::string& line : testing_support::trace_lines(r.trace, {"out8"}))
      if (line.find(" out8 0347 ") != std::string::npos) ++sample_bytes;
    EXPECT_EQ(sample_bytes, m.instruments[0].data.size()) << orders.size() << " orders: the sample uploaded";
  }
}

TEST(S3mLoadEndToEnd, TruncatedModuleEndsWithFive) {
  s3m_writer::Layout layout;
  const Bytes whole = s3m_writer::write_module(s3m_writer::example_module(), &layout);
  for (const std::size_t size : {std::size_t{0x50}, layout.samples[0] + 10}) {
    const IntroRun r = run_intro_on(Bytes(whole.begin(), whole.begin() + static_cast<long>(size)));
    EXPECT_EQ(r.run.exit_code, 5) << size;
    EXPECT_EQ(r.run.standard_output, "") << size;
    EXPECT_NE(r.trace.find(" exit 5"), std::string::npos) << size;
  }
}

}  // namespace
