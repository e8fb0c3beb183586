// Realtime pacing of the machine: a busy program never runs ahead of the wall clock
// (its sound would otherwise reach the audio device faster than it plays), and a stop
// request still ends such a run at once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "pc/machine.h"

namespace {

// Given realtime mode, when a program spends 50 ms of virtual time on port writes alone
// (each costs a microsecond of virtual time, far less of the host's), then at least
// that much wall time goes by: the machine waits rather than racing ahead.
TEST(RealtimePacing, ABusyProgramWaitsForTheWallClock) {
  pc::MachineConfig config;
  config.timing = pc::TimingMode::realtime;
  pc::Machine machine(config);
  const auto before = std::chrono::steady_clock::now();
  pc::TimePs virtual_ps = 0;
  machine.run([&](pc::Cpu& cpu) {
    for (int i = 0; i < 50'000; ++i) cpu.out8(0x80, 0);  // the POST port: nobody decodes it
    virtual_ps = machine.clock().now_ps();
  });
  const auto wall_ps =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - before).count() * 1000;
  ASSERT_GE(virtual_ps, 50 * pc::ps_per_ms);
  // The machine may lead the wall clock by a couple of milliseconds, never more.
  EXPECT_GE(wall_ps, virtual_ps - 3 * pc::ps_per_ms);
}

// When the host asks a busy realtime run to stop, it stops, without waiting for the
// wall clock to catch up.
TEST(RealtimePacing, AStopRequestEndsABusyRun) {
  pc::MachineConfig config;
  config.timing = pc::TimingMode::realtime;
  pc::Machine machine(config);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    machine.request_stop();
  });
  const pc::RunResult result = machine.run([](pc::Cpu& cpu) {
    for (;;) cpu.out8(0x80, 0);
  });
  stopper.join();
  EXPECT_EQ(result.reason, pc::StopReason::host_request);
}

}  // namespace
