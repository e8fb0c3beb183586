// Realtime mode: virtual time follows the wall clock, and a polling program waits for
// real instead of racing ahead.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "pc/dos.h"
#include "tests/support/machine_harness.h"

namespace {

TEST(Realtime, APollingWaitTakesItsTimeOnTheWallClock) {
  pc::MachineConfig c;
  c.timing = pc::TimingMode::realtime;
  testing_support::HarnessMachine h(c);
  const auto started = std::chrono::steady_clock::now();
  pc::TimePs virtual_end = 0;
  h.run([&](pc::Cpu& cpu) {
    auto bda = cpu.memory(0x40, 0x100);
    // Five BIOS ticks: about 275 ms.
    while (cpu.shared_load(bda[0x6C]) < 5) {
    }
    virtual_end = cpu.now_ps();
    cpu.dos().terminate(0);
  });
  const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double virtual_s = static_cast<double>(virtual_end) / static_cast<double>(pc::ps_per_second);
  EXPECT_NEAR(virtual_s, 5 * 65536.0 / 1193182.0, 0.001);
  EXPECT_GE(wall_s, virtual_s - 0.01);
  EXPECT_LT(wall_s, virtual_s + 0.25);
}

// Given a program that waits for each vertical retrace, when the host wakes the guest
// late, then virtual time still stops at the retrace's start: no 64 us window is missed.
TEST(Realtime, RetraceWaitsSeeEveryRetrace) {
  pc::MachineConfig c;
  c.timing = pc::TimingMode::realtime;
  testing_support::HarnessMachine h(c);
  std::int64_t frames_seen = 0;
  h.run([&](pc::Cpu& cpu) {
    for (int i = 0; i < 20; ++i) {
      while (cpu.in8(0x3DA) & 8) {
      }
      while (!(cpu.in8(0x3DA) & 8)) {
      }
    }
    frames_seen = cpu.now_ps() / pc::Vga::frame_ps;
    cpu.dos().terminate(0);
  });
  EXPECT_EQ(frames_seen, 19);  // the first retrace is in frame 0
}

TEST(Realtime, AStopRequestFromAnotherThreadEndsTheRun) {
  pc::MachineConfig c;
  c.timing = pc::TimingMode::realtime;
  testing_support::HarnessMachine h(c);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    h.machine().request_stop();
  });
  const auto run = h.run([](pc::Cpu& cpu) {
    std::uint32_t never = 0;
    while (cpu.shared_load(never) == 0) {
    }
  });
  stopper.join();
  EXPECT_EQ(run.result.reason, pc::StopReason::host_request);
}

}  // namespace
