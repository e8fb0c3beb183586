// --dump-card-memory: the card's 1 MB as the driver left it.
#include <gtest/gtest.h>

#include <vector>

#include "host/card_memory_dump.h"
#include "intro/gus/card.h"
#include "intro/program.h"
#include "pc/dos.h"
#include "tests/support/executable.h"
#include "tests/support/machine_harness.h"

namespace {

using testing_support::TempDir;

// Given two uploads, one unsigned and one signed, then the dump holds them back to back
// from address 0, the unsigned one flipped, and nothing else.
TEST(GusCardMemory, DumpShowsTheBytesWhereTheDriverPutThem) {
  testing_support::HarnessMachine h;
  // The machine's run takes a small guest program as a lambda, which has to end itself through
  // dos().terminate. The card's memory outlives that run, so it can be dumped afterwards.
  h.run([](pc::Cpu& cpu) {
    intro::Program p(cpu);
    p.card.card_base_port = 0x240;
    const std::vector<std::uint8_t> a = {0x00, 0xFF, 0x80};
    const std::vector<std::uint8_t> b = {0x00, 0xFF};
    intro::upload_samples(p, a, 3, intro::SampleFormat::unsigned_8bit);
    intro::upload_samples(p, b, 2, intro::SampleFormat::signed_8bit);
    // The poke address has bit 20 set, above the 1 MB range. 0x1ABCDE keeps its low 20 bits and
    // lands at 0xABCDE, where the byte is expected below.
    intro::dram_poke(p, 0x1ABCDE, 0x42);
    cpu.dos().terminate(0);
  });
  TempDir dir;
  std::string error;
  ASSERT_TRUE(host::write_card_memory((dir / "card.bin").string(), h.machine().gus()->dram(), error)) << error;
  const std::string bytes = testing_support::read_file(dir / "card.bin");
  ASSERT_EQ(bytes.size(), 1u << 20);
  std::vector<std::uint8_t> expected(1u << 20, 0);
  // Unsigned samples turn signed by flipping the top bit, so 00 FF 80 becomes 80 7F 00 at
  // addresses 0 to 2. The signed 00 FF follows unchanged at 3 and 4.
  for (std::size_t i = 0; i < 5; ++i) expected[i] = std::vector<std::uint8_t>{0x80, 0x7F, 0x00, 0x00, 0xFF}[i];
  expected[0xABCDE] = 0x42;
  // Comparing the whole megabyte also proves that no other byte was written. The cast is needed
  // because char may be signed, and 0x80 would then compare as -128.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin(),
                         [](std::uint8_t e, char c) { return e == static_cast<std::uint8_t>(c); }));
}

TEST(GusCardMemory, ExecutableDumpsOnStopAndRefusesWithoutACard) {
  TempDir dir;
  const auto ok = testing_support::run_executable(
      "intro", {"--headless", "--dir", dir.path().string(), "--dump-card-memory", (dir / "card.bin").string()},
      {{"ULTRASND", "240"}});
  EXPECT_EQ(ok.exit_code, 2) << ok.standard_error;  // no song: the program's own exit
  EXPECT_EQ(testing_support::read_file(dir / "card.bin").size(), 1u << 20);

  // ULTRASND stays set here, so the refusal comes from the two options contradicting each other,
  // not from the environment.
  const auto no_card = testing_support::run_executable(
      "intro",
      {"--headless", "--no-gus", "--dir", dir.path().string(), "--dump-card-memory", (dir / "none.bin").string()},
      {{"ULTRASND", "240"}});
  EXPECT_EQ(no_card.exit_code, 64);
  EXPECT_EQ(no_card.standard_output, "");
  EXPECT_NE(no_card.standard_error.find("--no-gus"), std::string::npos) << no_card.standard_error;

  // The folder "no" does not exist, so the dump file cannot be created. Exit 64 instead of the
  // guest's 2 shows that the run was refused.
  const auto unwritable = testing_support::run_executable(
      "intro", {"--headless", "--dir", dir.path().string(), "--dump-card-memory", (dir / "no" / "card.bin").string()},
      {{"ULTRASND", "240"}});
  EXPECT_EQ(unwritable.exit_code, 64);
  EXPECT_EQ(unwritable.standard_output, "");
}

}  // namespace
