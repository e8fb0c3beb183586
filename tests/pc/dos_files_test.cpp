// DOS files and console output: names stay inside the current directory, errors come
// back as the DOS error numbers, bytes pass through untranslated.
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

#include "pc/dos.h"
#include "tests/support/executable.h"
#include "tests/support/machine_harness.h"

namespace {

using testing_support::HarnessMachine;
using testing_support::TempDir;

pc::MachineConfig in_dir(const TempDir& dir) {
  pc::MachineConfig c;
  c.current_dir = dir.path();
  return c;
}

struct OpenCase {
  const char* name;
  std::uint8_t access_mode;
  pc::DosError expected;
};

// Given a directory with one file and one subdirectory, each name opens or fails with
// the error DOS gives; nothing reaches outside the directory.
TEST(DosFiles, OpenResolvesPlainNamesInTheCurrentDirectoryOnly) {
  TempDir dir;
  dir.write_file("SONG.S3M", "data");
  std::filesystem::create_directory(dir / "SUB");
  dir.write_file("SUB/INNER.TXT", "inner");
  // Names that are no regular file: opening them must neither wait for a writer nor
  // hand the program a device.
  ASSERT_EQ(::mkfifo((dir / "PIPE.S3M").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/null", dir / "NULL.S3M");
  const OpenCase cases[] = {
      {"SONG.S3M", 0, pc::DosError::none},
      {"song.s3m", 0, pc::DosError::none},  // DOS names ignore case
      {"MISSING.S3M", 0, pc::DosError::file_not_found},
      {"SUB\\INNER.TXT", 0, pc::DosError::path_not_found},
      {"SUB/INNER.TXT", 0, pc::DosError::path_not_found},
      {"..", 0, pc::DosError::path_not_found},
      {"C:SONG.S3M", 0, pc::DosError::path_not_found},
      {"", 0, pc::DosError::path_not_found},
      {"SUB", 0, pc::DosError::access_denied},
      {"PIPE.S3M", 0, pc::DosError::access_denied},
      {"pipe.s3m", 0, pc::DosError::access_denied},
      {"NULL.S3M", 0, pc::DosError::access_denied},
      {"SONG.S3M", 2, pc::DosError::access_denied},  // the disk is read-only
  };
  HarnessMachine h(in_dir(dir));
  h.run([&](pc::Cpu& cpu) {
    for (const OpenCase& c : cases) {
      const pc::FileResult r = cpu.dos().open(c.name, c.access_mode);
      EXPECT_EQ(r.error, c.expected) << c.name;
      if (r.ok()) {
        EXPECT_GE(r.value, 5u) << "handles 0-4 are the standard devices";
      }
    }
    cpu.dos().terminate(0);
  });
}

// Given FILES=20, the fifteen handles after the standard five run out: error 4.
TEST(DosFiles, HandlesRunOut) {
  TempDir dir;
  dir.write_file("A", "a");
  HarnessMachine h(in_dir(dir));
  h.run([&](pc::Cpu& cpu) {
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(cpu.dos().open("A", 0).ok()) << i;
    EXPECT_EQ(cpu.dos().open("A", 0).error, pc::DosError::too_many_open_files);
    cpu.dos().terminate(0);
  });
}

// Reads deliver what the file holds, fewer bytes at its end (no error), seeks move the
// pointer; a handle that is not open is error 6.
TEST(DosFiles, ReadAndSeek) {
  TempDir dir;
  dir.write_file("F", "0123456789");
  HarnessMachine h(in_dir(dir));
  h.run([&](pc::Cpu& cpu) {
    const auto handle = static_cast<std::uint16_t>(cpu.dos().open("F", 0).value);
    std::uint8_t buf[8]{};
    EXPECT_EQ(cpu.dos().read(handle, std::span(buf, 4)).value, 4u);
    EXPECT_EQ(std::string(buf, buf + 4), "0123");
    EXPECT_EQ(cpu.dos().seek(handle, 7, 0).value, 7u);
    const pc::FileResult tail = cpu.dos().read(handle, std::span(buf, 8));
    EXPECT_TRUE(tail.ok());
    EXPECT_EQ(tail.value, 3u);
    EXPECT_EQ(cpu.dos().read(handle, std::span(buf, 8)).value, 0u);
    EXPECT_EQ(cpu.dos().read(12, std::span(buf, 1)).error, pc::DosError::invalid_handle);
    EXPECT_EQ(cpu.dos().seek(12, 0, 0).error, pc::DosError::invalid_handle);
    cpu.dos().terminate(0);
  });
}

// A seek by any method may land on the file's first byte; one byte before it is an
// error and leaves the pointer where it was.
TEST(DosFiles, SeekBeforeTheStartIsRefused) {
  struct Case {
    std::uint8_t method;
    std::int32_t offset;  // from the start, from position 4, from the end (10)
    bool ok;
  };
  const Case cases[] = {{1, -4, true}, {1, -5, false}, {2, -10, true}, {2, -11, false}, {0, 0, true}};
  TempDir dir;
  dir.write_file("F", "0123456789");
  HarnessMachine h(in_dir(dir));
  h.run([&](pc::Cpu& cpu) {
    const auto handle = static_cast<std::uint16_t>(cpu.dos().open("F", 0).value);
    for (const Case& c : cases) {
      ASSERT_EQ(cpu.dos().seek(handle, 4, 0).value, 4u);
      const pc::FileResult r = cpu.dos().seek(handle, static_cast<std::uint32_t>(c.offset), c.method);
      EXPECT_EQ(r.ok(), c.ok) << "method " << int{c.method} << ", " << c.offset;
      EXPECT_EQ(cpu.dos().seek(handle, 0, 1).value, c.ok ? 0u : 4u) << "method " << int{c.method} << ", " << c.offset;
    }
    cpu.dos().terminate(0);
  });
}

// Function 09h writes every byte before the first "$", code page 437 bytes unchanged.
TEST(DosConsole, PrintDollarStopsAtTheTerminatorAndTranslatesNothing) {
  HarnessMachine h;
  const std::uint8_t text[] = {'A', 0xAE, 0xFA, 0xFD, 0xAF, 0x0D, 0x0A, '$', 'B'};
  const auto run = h.run([&](pc::Cpu& cpu) {
    cpu.dos().print_dollar(text);
    cpu.dos().terminate(3);
  });
  EXPECT_EQ(run.standard_output, std::string("A\xAE\xFA\xFD\xAF\r\n"));
  EXPECT_EQ(run.result.exit_code, 3);
  EXPECT_EQ(run.result.reason, pc::StopReason::program_exit);
}

// An injected fault makes exactly the n-th call of a function fail.
TEST(DosFaults, TheChosenCallFailsWithTheChosenError) {
  pc::MachineConfig c;
  c.dos_faults = {{0x48, 2, pc::DosError::insufficient_memory}};
  HarnessMachine h(c);
  h.run([](pc::Cpu& cpu) {
    cpu.dos().resize_block(cpu.dos().get_psp(), 0x4000);
    EXPECT_TRUE(cpu.dos().allocate(1).ok());
    EXPECT_EQ(cpu.dos().allocate(1).error, pc::DosError::insufficient_memory);
    EXPECT_TRUE(cpu.dos().allocate(1).ok());
    cpu.dos().terminate(0);
  });
}

// The trace names each service call with its registers and, for 3Dh, the file name.
TEST(DosTrace, ServiceCallsAreTracedWithTheirRegisters) {
  TempDir dir;
  HarnessMachine h(in_dir(dir));
  const auto run = h.run([](pc::Cpu& cpu) {
    cpu.dos().open("MOLK20.S3M", 0);
    cpu.dos().terminate(2);
  });
  EXPECT_EQ(run.trace,
            "0 int 21 3d00 0000 0000 0000 \"MOLK20.S3M\"\n"
            "10 int 21 4c02 0000 0000 0000\n"
            "20 exit 2\n");
}

}  // namespace
