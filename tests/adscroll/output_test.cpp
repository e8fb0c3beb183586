// Standard output: the no-VGA message, and how a failed write ends the program with a
// run-time error whatever the path.
#include "adscroll/output.h"

#include <gtest/gtest.h>

#include <climits>

#include "tests/adscroll/scroller_fixture.h"

namespace {

using namespace scroller_test;

std::vector<std::string> service_calls(const std::string& trace) {
  std::vector<std::string> calls;
  for (const TraceLine& l : parse_trace(trace))
    if (l.event == "int") calls.push_back(l.text);
  return calls;
}

// Given a machine whose BIOS does not answer the VGA query, then standard output gets
// an empty line and the message, each line its own DOS write, the mode is never set,
// and the exit code is 0.
TEST(NoVga, PrintsTheMessageAndLeavesTheScreenAlone) {
  pc::MachineConfig config;
  config.adapter = pc::Adapter::ega;
  ScrollerMachine m(config);
  const pc::RunResult r = m.run();
  EXPECT_EQ(r.reason, pc::StopReason::program_exit);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(m.standard_output(), "\r\nYou need a VGA to run this. Buy you a new PC!!!\r\n");
  EXPECT_EQ(m.standard_error(), "");
  EXPECT_EQ(service_calls(m.trace()),
            (std::vector<std::string>{"int 10 1a00 0000 0000 0000", "int 21 4000 0001 0002 0000",
                                      "int 21 4000 0001 0031 0000", "int 21 4c00 0000 0000 0000"}));
  for (const TraceLine& l : parse_trace(m.trace())) EXPECT_NE(l.event, "out16") << l.text;
}

struct FailureCase {
  const char* name;
  pc::Adapter adapter;
  std::size_t budget_bytes;  // what standard output takes before it refuses
  int host_errno;
  std::optional<pc::DosFault> fault;
  int failing_write;  // which of the program's DOS writes fails, from 1
  int exit_code;
  std::string standard_output;
  std::string standard_error;
};

class OutputFailure : public ::testing::TestWithParam<FailureCase> {};

// Given standard output that fails at some byte, then the program ends at once with the
// run-time error: the DOS error number when DOS refuses the write, 101 when DOS takes
// fewer bytes (a full disk). The report goes to standard output, or to standard error
// when standard output will not take it either. After Esc the palette stays white.
TEST_P(OutputFailure, EndsAtOnceWithTheRuntimeError) {
  const FailureCase& c = GetParam();
  pc::MachineConfig config;
  config.adapter = c.adapter;
  config.keys = {key_at_us(300'000, 0x01)};
  config.stop_at_ps = 20 * pc::ps_per_second;
  if (c.fault) config.dos_faults = {*c.fault};
  RefusingSink sink(c.budget_bytes, c.host_errno);
  ScrollerMachine m(config, &sink);
  const pc::RunResult r = m.run();

  EXPECT_EQ(r.reason, pc::StopReason::program_exit);
  EXPECT_EQ(r.exit_code, c.exit_code);
  EXPECT_EQ(sink.text, c.standard_output);
  EXPECT_EQ(m.standard_error(), c.standard_error);

  // Nothing runs after the failed write but the report and the end.
  const auto lines = parse_trace(m.trace());
  std::size_t failed_write = 0;
  for (int writes = 0; failed_write < lines.size(); ++failed_write)
    if (lines[failed_write].text.rfind("int 21 4000", 0) == 0 && ++writes == c.failing_write) break;
  ASSERT_LT(failed_write, lines.size());
  for (std::size_t i = failed_write + 1; i < lines.size(); ++i)
    EXPECT_TRUE(lines[i].text.rfind("int 21 4000", 0) == 0 || lines[i].text.rfind("int 21 4c", 0) == 0 ||
                lines[i].event == "exit" || lines[i].event == "irq" || lines[i].is("out8", 0x20))
        << lines[i].text;

  if (c.adapter == pc::Adapter::vga) {
    for (unsigned k = 0; k < 64; ++k)
      EXPECT_EQ(m.machine().vga().dac_entry(static_cast<std::uint8_t>(k)), (std::array<std::uint8_t, 3>{63, 63, 63}))
          << "entry " << k;
  }
}


INSTANTIATE_TEST_SUITE_P(
    Failures, OutputFailure,
    ::testing::Values(
        FailureCase{"NoVgaDiskFullAtOnce", pc::Adapter::ega, 0, ENOSPC, {}, 1, 101, "", "Runtime error 101.\r\n"},
        FailureCase{"NoVgaDiskFullAfterTheEmptyLine", pc::Adapter::ega, 2, ENOSPC, {}, 2, 101, "\r\n",
                    "Runtime error 101.\r\n"},
        FailureCase{"NoVgaDiskFullInTheMessage", pc::Adapter::ega, 12, ENOSPC, {}, 2, 101, "\r\nYou need a",
                    "Runtime error 101.\r\n"},
        FailureCase{"NoVgaFileTooLarge", pc::Adapter::ega, 0, EFBIG, {}, 1, 101, "", "Runtime error 101.\r\n"},
        FailureCase{"NoVgaDeviceError", pc::Adapter::ega, 0, EIO, {}, 1, 5, "", "Runtime error 5.\r\n"},
        FailureCase{"NoVgaDosRefusesTheHandle", pc::Adapter::ega, SIZE_MAX, 0,
                    pc::DosFault{0x40, 1, pc::DosError::invalid_handle}, 1, 6, "Runtime error 6.\r\n", ""},
        FailureCase{"NoVgaDosRefusesTheSecondLine", pc::Adapter::ega, SIZE_MAX, 0,
                    pc::DosFault{0x40, 2, pc::DosError::access_denied}, 2, 5, "\r\nRuntime error 5.\r\n", ""},
        FailureCase{"AfterEscDiskFull", pc::Adapter::vga, 0, ENOSPC, {}, 1, 101, "", "Runtime error 101.\r\n"},
        FailureCase{"AfterEscHalfTheLine", pc::Adapter::vga, 1, ENOSPC, {}, 1, 101, "\r", "Runtime error 101.\r\n"},
        FailureCase{"AfterEscDosRefuses", pc::Adapter::vga, SIZE_MAX, 0,
                    pc::DosFault{0x40, 1, pc::DosError::access_denied}, 1, 5, "Runtime error 5.\r\n", ""}),
    [](const ::testing::TestParamInfo<FailureCase>& failure) { return std::string(failure.param.name); });

// The report names numbers of one, two and three digits alike.
TEST(RuntimeError, ReportNamesTheNumberAndEndsWithIt) {
  for (std::uint8_t code : {std::uint8_t{5}, std::uint8_t{29}, std::uint8_t{101}, std::uint8_t{255}}) {
    ScrollerMachine m;
    const pc::RunResult r = m.run([&](pc::Cpu& cpu) { adscroll::end_with_runtime_error(cpu, code); });
    EXPECT_EQ(r.exit_code, code);
    EXPECT_EQ(m.standard_output(), "Runtime error " + std::to_string(code) + ".\r\n");
  }
}

}  // namespace
