// Realtime pacing of the machine by the host: virtual time kept to the host clock (a
// polling program waits for real instead of racing ahead, a busy one never runs ahead
// of the wall clock, or its sound would reach the audio device faster than it plays),
// a stop request that still ends such a run at once, and pacing that never changes
// what the program does.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "pc/dos.h"
#include "tests/support/paced_machine.h"

namespace {

using testing_support::PacedMachine;

TEST(RealtimePacing, APollingWaitTakesItsTimeOnTheWallClock) {
  PacedMachine m;
  const auto started = std::chrono::steady_clock::now();
  pc::TimePs virtual_end = 0;
  m.run([&](pc::Cpu& cpu) {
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
TEST(RealtimePacing, RetraceWaitsSeeEveryRetrace) {
  PacedMachine m;
  std::int64_t frames_seen = 0;
  m.run([&](pc::Cpu& cpu) {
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

// Given realtime mode, when a program spends 50 ms of virtual time on port writes alone
// (each costs a microsecond of virtual time, far less of the host's), then at least
// that much wall time goes by: the machine waits rather than racing ahead.
TEST(RealtimePacing, ABusyProgramWaitsForTheWallClock) {
  PacedMachine m;
  const auto before = std::chrono::steady_clock::now();
  pc::TimePs virtual_ps = 0;
  m.run([&](pc::Cpu& cpu) {
    for (int i = 0; i < 50'000; ++i) cpu.out8(0x80, 0);  // the POST port: nobody decodes it
    virtual_ps = cpu.now_ps();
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
  PacedMachine m;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    m.mailbox.request_stop();
  });
  const pc::RunResult result = m.run([](pc::Cpu& cpu) {
    for (;;) cpu.out8(0x80, 0);
  });
  stopper.join();
  EXPECT_EQ(result.reason, pc::StopReason::host_request);
}

// A host clock that only counts: each wait moves it on by what was asked.
class CountingClock final : public host::HostClock {
 public:
  pc::TimePs now_ps() override { return now_; }
  void wait_ps(pc::TimePs duration) override {
    now_ += duration;
    waited_ += duration;
    ++waits_;
  }
  pc::TimePs now_ = 0;
  pc::TimePs waited_ = 0;
  int waits_ = 0;
};

// A program that polls the beam, waits for timer ticks and writes ports in bursts.
void mixed_program(pc::Cpu& cpu) {
  auto bda = cpu.memory(0x40, 0x100);
  for (int frame = 0; frame < 30; ++frame) {
    while (!(cpu.in8(0x3DA) & 8)) {
    }
    for (int i = 0; i < 500; ++i) cpu.out8(0x3C8, static_cast<std::uint8_t>(i));
    while (cpu.in8(0x3DA) & 8) {
    }
  }
  while (cpu.shared_load(bda[0x6C]) < 12) {
  }
  cpu.dos().terminate(0);
}

// Given the same program run fast and paced by a host clock, then the two traces are
// the same byte for byte (pacing only holds the guest back), and the paced run waited
// on the host clock for about the virtual time it took.
TEST(RealtimePacing, PacingHoldsTheGuestBackWithoutChangingWhatItDoes) {
  pc::StringSink fast_trace, paced_trace;
  pc::MachineConfig fast_config;
  fast_config.trace = &fast_trace;
  fast_config.trace_reads = true;
  fast_config.audio_flush_interval_ps = host::realtime_audio_flush_ps;
  pc::RunResult fast_result;
  {
    pc::Machine fast(fast_config);
    fast_result = fast.run(&mixed_program);
  }
  CountingClock clock;
  pc::MachineConfig paced_config;
  paced_config.trace = &paced_trace;
  paced_config.trace_reads = true;
  pc::RunResult paced_result;
  {
    PacedMachine paced(paced_config, &clock);
    paced_result = paced.run(&mixed_program);
  }
  EXPECT_EQ(paced_trace.text, fast_trace.text);
  EXPECT_EQ(paced_result.ended_at_ps, fast_result.ended_at_ps);
  EXPECT_GT(clock.waits_, 30);
  EXPECT_GE(clock.waited_, paced_result.ended_at_ps - 3 * pc::ps_per_ms);
  EXPECT_LE(clock.waited_, paced_result.ended_at_ps);
}

// Given a fast run (no host clock), when a stop is posted while the program waits for an
// event that never comes soon, then the run ends there.
TEST(RealtimePacing, AFastRunStopsWhereverTheProgramWaits) {
  host::Mailbox mailbox;
  host::Pacer pacer(mailbox, nullptr);
  pc::MachineConfig config;
  config.host = &pacer;
  pc::Machine machine(config);
  mailbox.attach(machine);
  mailbox.request_stop();
  const pc::RunResult r = machine.run([](pc::Cpu& cpu) {
    for (;;) cpu.in8(0x3DA);
  });
  EXPECT_EQ(r.reason, pc::StopReason::host_request);
  EXPECT_LT(r.ended_at_ps, pc::Vga::frame_ps);
}

}  // namespace
