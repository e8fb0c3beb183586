// The keyboard data port as a program that only peeks at it sees it.
#include <gtest/gtest.h>

#include "pc/dos.h"
#include "tests/support/machine_harness.h"

namespace {

// Given scripted keys, port 0x60 holds the last code sent at each moment; a program
// waiting on the port is skipped ahead to the next key.
TEST(Keyboard, ScriptedKeysReachPort60AtTheirVirtualTimes) {
  pc::MachineConfig c;
  c.keys = {{pc::seconds_to_ps(0.5), 0x01}, {pc::seconds_to_ps(0.25), 0x1E}, {pc::seconds_to_ps(0.75), 0x81}};
  testing_support::HarnessMachine h(c);
  std::vector<std::pair<std::uint8_t, std::int64_t>> seen;
  h.run([&](pc::Cpu& cpu) {
    std::uint8_t last = cpu.in8(0x60);
    while (seen.size() < 3) {
      const std::uint8_t v = cpu.in8(0x60);
      if (v != last) seen.emplace_back(v, pc::ps_to_us(cpu.now_ps()));
      last = v;
    }
    cpu.dos().terminate(0);
  });
  ASSERT_EQ(seen.size(), 3u);
  // Each read sees the key at its time and then takes its own microsecond.
  EXPECT_EQ(seen[0], (std::pair<std::uint8_t, std::int64_t>{0x1E, 250001}));
  EXPECT_EQ(seen[1], (std::pair<std::uint8_t, std::int64_t>{0x01, 500001}));
  EXPECT_EQ(seen[2], (std::pair<std::uint8_t, std::int64_t>{0x81, 750001}));
  EXPECT_EQ(h.machine().keyboard().bios_buffer(), (std::vector<std::uint8_t>{0x1E, 0x01}));
}

}  // namespace

namespace {

// Given a press and its release posted by the host at once (a fast tap), a program
// polling port 0x60 sees both, a keyboard byte time apart: none is lost between reads.
TEST(Keyboard, HostKeysPostedTogetherArriveOneByteTimeApart) {
  testing_support::HarnessMachine h;
  h.machine().keyboard().send_soon(0x01);
  h.machine().keyboard().send_soon(0x81);
  h.machine().keyboard().send_soon(0x1E);
  std::vector<std::pair<std::uint8_t, std::int64_t>> seen;
  h.run([&](pc::Cpu& cpu) {
    std::uint8_t last = 0;
    while (seen.size() < 3) {
      const std::uint8_t v = cpu.in8(0x60);
      if (v != last) seen.emplace_back(v, pc::ps_to_us(cpu.now_ps()));
      last = v;
    }
    cpu.dos().terminate(0);
  });
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].first, 0x01);
  EXPECT_EQ(seen[1].first, 0x81);
  EXPECT_EQ(seen[2].first, 0x1E);
  EXPECT_GE(seen[1].second - seen[0].second, 1000);
  EXPECT_GE(seen[2].second - seen[1].second, 1000);
}

}  // namespace
