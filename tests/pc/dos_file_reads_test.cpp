// DOS file reads and seeks through the read-ahead window: what a program reads is the
// file's bytes at its own position, whatever the mix of small reads, large reads and
// seeks; and booting DOS again leaves no file open.
#include <gtest/gtest.h>

#include "pc/dos.h"
#include "tests/support/executable.h"
#include "tests/support/machine_harness.h"

namespace {

std::string file_bytes(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
  return s;
}

TEST(DosFileReads, ReadsAndSeeksFollowTheFileAcrossWindows) {
  // Given a file of 200000 bytes (a few read-ahead windows)
  testing_support::TempDir dir;
  const std::string bytes = file_bytes(200000);
  dir.write_file("DATA.BIN", bytes);
  pc::MachineConfig config;
  config.current_dir = dir.path();
  testing_support::HarnessMachine h(config);
  h.run([&](pc::Cpu& cpu) {
    pc::Dos& dos = cpu.dos();
    const pc::FileResult open = dos.open("DATA.BIN", 0);
    ASSERT_TRUE(open.ok());
    const auto handle = static_cast<std::uint16_t>(open.value);
    std::size_t position = 0;
    const auto read = [&](std::size_t count) {
      std::vector<std::uint8_t> buffer(count);
      const pc::FileResult r = dos.read(handle, buffer);
      ASSERT_TRUE(r.ok());
      const std::size_t expected = std::min(count, bytes.size() - std::min(position, bytes.size()));
      ASSERT_EQ(r.value, expected) << "at " << position;
      for (std::size_t i = 0; i < expected; ++i) ASSERT_EQ(buffer[i], static_cast<std::uint8_t>(bytes[position + i])) << position + i;
      position += expected;
    };
    const auto seek = [&](std::uint8_t method, std::int32_t offset, std::size_t expected) {
      const pc::FileResult r = dos.seek(handle, static_cast<std::uint32_t>(offset), method);
      ASSERT_TRUE(r.ok());
      ASSERT_EQ(r.value, expected);
      position = expected;
    };
    // When it is read a byte at a time over a window edge, then in large pieces,
    // with seeks of every method in between
    for (int i = 0; i < 70000; ++i) read(1);
    read(65535);
    seek(1, -100000, 35535);
    read(7);
    seek(0, 65530, 65530);
    read(65535);
    seek(2, -10, 199990);
    read(65535);  // only 10 bytes are left
    read(1);      // none
    seek(0, 300000, 300000);  // past the end is allowed, reads then give nothing
    read(16);
    // Then a seek before the start is refused and leaves the position
    EXPECT_FALSE(dos.seek(handle, static_cast<std::uint32_t>(-400000), 1).ok());
    EXPECT_EQ(dos.seek(handle, 0, 1).value, 300000u);
    dos.terminate(0);
  });
}

TEST(DosFileReads, BootingAgainClosesTheFilesLeftOpen) {
  // Given a program that opens a file and never closes it, run on one machine again
  // and again with DOS booted afresh each time
  testing_support::TempDir dir;
  dir.write_file("DATA.BIN", "x");
  pc::MachineConfig config;
  config.current_dir = dir.path();
  testing_support::HarnessMachine h(config);
  for (int run = 0; run < 2 * static_cast<int>(pc::Dos::max_handles); ++run) {
    ASSERT_TRUE(h.machine().dos().boot({}, dir.path(), "C:\\P.EXE"));
    std::optional<pc::FileResult> opened;
    h.run([&](pc::Cpu& cpu) { opened = cpu.dos().open("DATA.BIN", 0); });
    // Then every run finds a free handle
    ASSERT_TRUE(opened && opened->ok()) << "run " << run;
  }
}

}  // namespace
