// Conventional memory and the DOS memory services as a program sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pc/dos.h"
#include "pc/memory.h"
#include "tests/support/machine_harness.h"

namespace {

using testing_support::HarnessMachine;

pc::MachineConfig config_with_environment(std::vector<std::string> env) {
  pc::MachineConfig c;
  c.environment = std::move(env);
  c.program_path = "C:\\TEST.EXE";
  return c;
}

// Given an environment, the program finds it as DOS lays it out: the block's segment at
// PSP offset 0x2C, NAME=value strings ended by NUL, an empty string, then the count word
// and the program's path.
TEST(DosMemory, EnvironmentBlockAndPspAreLaidOutAsDosDoes) {
  HarnessMachine h(config_with_environment({"PATH=C:\\", "ULTRASND=240,3,3,5,5", "not-a-variable"}));
  h.run([](pc::Cpu& cpu) {
    const std::uint16_t psp = cpu.dos().get_psp();
    auto psp_bytes = cpu.memory(psp, 256);
    EXPECT_EQ(psp_bytes[0], 0xCD);
    EXPECT_EQ(psp_bytes[1], 0x20);
    const auto env_seg = static_cast<std::uint16_t>(psp_bytes[0x2C] | psp_bytes[0x2D] << 8);
    auto env = cpu.memory(env_seg, 128);
    const std::string expected("PATH=C:\\\0ULTRASND=240,3,3,5,5\0\0\x01\0C:\\TEST.EXE\0", 44);
    EXPECT_EQ(std::string(env.begin(), env.begin() + 44), expected);
    cpu.dos().terminate(0);
  });
}

// Given an environment larger than DOS's 32 KB block, then the variables that do not
// fit are left out and named, and shorter ones after them still go in.
TEST(DosMemory, VariablesBeyondTheEnvironmentBlockAreLeftOutAndNamed) {
  const std::string big(20000, 'x');
  HarnessMachine h(config_with_environment({"FIRST=" + big, "SECOND=" + big, "ULTRASND=240", "THIRD=" + big}));
  EXPECT_EQ(h.machine().dos().environment_left_out(), (std::vector<std::string>{"SECOND", "THIRD"}));
  h.run([&](pc::Cpu& cpu) {
    const std::uint16_t psp = cpu.dos().get_psp();
    auto psp_bytes = cpu.memory(psp, 256);
    const auto env_seg = static_cast<std::uint16_t>(psp_bytes[0x2C] | psp_bytes[0x2D] << 8);
    auto env = cpu.memory(env_seg, 32 * 1024);
    const std::string text(env.begin(), env.end());
    const std::string expected = "FIRST=" + big + std::string("\0ULTRASND=240\0\0\x01\0C:\\TEST.EXE\0", 29);
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    cpu.dos().terminate(0);
  });
}

// Given the program's block cut to 256 KB, allocations take paragraphs as DOS counts them
// (one control block each), a request beyond what is free fails with error 8 and reports
// the largest block, and freed blocks are found again by first fit.
TEST(DosMemory, AllocateFreeAndResizeAccountParagraphsAsDosDoes) {
  HarnessMachine h;
  h.run([](pc::Cpu& cpu) {
    pc::Dos& dos = cpu.dos();
    const std::uint16_t psp = dos.get_psp();
    ASSERT_TRUE(dos.resize_block(psp, 0x4000).ok());
    const std::uint16_t free_after_resize = dos.allocate(0xFFFF).largest_free;
    const pc::MemoryResult a = dos.allocate(0x100);
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a.segment, psp + 0x4000 + 1);  // right above the program, after its control block
    const pc::MemoryResult b = dos.allocate(0x10);
    EXPECT_EQ(b.segment, a.segment + 0x100 + 1);
    const pc::MemoryResult too_big = dos.allocate(0xFFFF);
    EXPECT_EQ(too_big.error, pc::DosError::insufficient_memory);
    EXPECT_EQ(too_big.largest_free, free_after_resize - 0x100 - 1 - 0x10 - 1);
    ASSERT_TRUE(dos.free_block(a.segment).ok());
    EXPECT_EQ(dos.allocate(0x80).segment, a.segment);  // first fit reuses the hole
    EXPECT_EQ(dos.free_block(0x1234).error, pc::DosError::invalid_block);
    cpu.dos().terminate(0);
  });
}

// Blocks are not cleared: their bytes are a fixed non-zero pattern.
TEST(DosMemory, NewBlocksHoldNoZeros) {
  HarnessMachine h;
  h.run([](pc::Cpu& cpu) {
    cpu.dos().resize_block(cpu.dos().get_psp(), 0x4000);
    const auto block = cpu.block(cpu.dos().allocate(0x1000).segment);
    ASSERT_EQ(block.size(), 0x10000u);
    EXPECT_EQ(std::count(block.begin(), block.end(), 0), 0);
    cpu.dos().terminate(0);
  });
}

// Every byte of the arena, to the last, starts as the same fixed fill, so what a
// program finds in memory it never wrote is the same every run.
TEST(DosMemory, TheWholeArenaStartsAsOneFixedFill) {
  pc::ConventionalMemory memory;
  const auto bytes = memory.bytes();
  ASSERT_EQ(bytes.size(), pc::ConventionalMemory::size_bytes);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    wrong += bytes[i] != static_cast<std::uint8_t>(0xA5 + (i % 7) * 0x11);
  EXPECT_EQ(wrong, 0u);
}

// A program that writes past the end of its block damages the next control block, and
// DOS reports the arena as trashed (error 7) on the next allocation.
TEST(DosMemory, OverrunningABlockTrashesTheArena) {
  HarnessMachine h;
  h.run([&](pc::Cpu& cpu) {
    cpu.dos().resize_block(cpu.dos().get_psp(), 0x4000);
    const std::uint16_t seg = cpu.dos().allocate(1).segment;
    cpu.dos().allocate(1);
    auto raw = cpu.memory(seg, 32);
    raw[16] = 0x00;  // the following block's 'M'
    EXPECT_FALSE(h.machine().memory().chain_intact());
    EXPECT_EQ(cpu.dos().allocate(1).error, pc::DosError::arena_trashed);
    cpu.dos().terminate(0);
  });
}

#if defined(__SANITIZE_ADDRESS__)
// Given guarded memory in a sanitizer build, then a write one byte past a block is
// reported where it happens, and reads and writes inside blocks are not.
TEST(DosMemoryGuards, AWritePastABlockIsReportedAtOnce) {
  HarnessMachine h;
  h.run([&](pc::Cpu& cpu) {
    cpu.dos().resize_block(cpu.dos().get_psp(), 0x4000);
    h.machine().memory().set_guarded(true);
    const std::uint16_t seg = cpu.dos().allocate(2).segment;
    auto raw = h.machine().memory().bytes().subspan(std::size_t{seg} * 16, 48);
    std::fill_n(raw.begin(), 32, std::uint8_t{1});
    EXPECT_DEATH(raw[32] = 2, "use-after-poison");
    cpu.dos().free_block(seg);
    EXPECT_DEATH(raw[0] = 2, "use-after-poison") << "a freed block is guarded too";
    EXPECT_TRUE(h.machine().memory().chain_intact());
    h.machine().memory().set_guarded(false);
    cpu.dos().terminate(0);
  });
}
#endif

}  // namespace
