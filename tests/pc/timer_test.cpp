// The interval timer and the interrupt controller, seen from a program.
#include <gtest/gtest.h>

#include <sstream>

#include "pc/dos.h"
#include "tests/support/machine_harness.h"

namespace {

using testing_support::HarnessMachine;
using testing_support::trace_lines;

struct Counter {
  pc::Cpu* cpu = nullptr;
  std::uint32_t ticks = 0;
  bool acknowledge = true;
};

void counting_handler(void* context) {
  auto& c = *static_cast<Counter*>(context);
  ++c.ticks;
  if (c.acknowledge) c.cpu->out8(0x20, 0x20);
}

// The timer's interrupt counted by `counter`.
void count_interrupts(pc::Cpu& cpu, Counter& counter) {
  counter.cpu = &cpu;
  cpu.dos().set_vector(8, {&counting_handler, &counter});
}

void program_divisor(pc::Cpu& cpu, std::uint16_t divisor) {
  cpu.out8(0x43, 0x3C);
  cpu.out8(0x40, static_cast<std::uint8_t>(divisor & 0xFF));
  cpu.out8(0x40, static_cast<std::uint8_t>(divisor >> 8));
}

std::vector<std::int64_t> irq_times_us(const std::string& trace) {
  std::vector<std::int64_t> t;
  for (const auto& line : trace_lines(trace, {"irq"})) t.push_back(std::stoll(line));
  return t;
}

// Given a handler on INT 8 and divisor 11927, when the program only waits, then every
// interrupt lands on load time + k x 11927 / 1193182 s, to the microsecond.
TEST(Timer, InterruptsComeAtTheProgrammedRateToTheMicrosecond) {
  HarnessMachine h;
  Counter counter;
  std::int64_t loaded_at_us = 0;
  auto run = h.run([&](pc::Cpu& cpu) {
    count_interrupts(cpu, counter);
    program_divisor(cpu, 11927);
    loaded_at_us = pc::ps_to_us(cpu.now_ps());
    while (cpu.shared_load(counter.ticks) < 200) {
    }
    cpu.dos().terminate(0);
  });
  ASSERT_EQ(run.result.exit_code, 0);
  const auto times = irq_times_us(run.trace);
  ASSERT_GE(times.size(), 200u);
  // The count was loaded by the last divisor write, one bus access before `loaded_at_us`.
  const pc::TimePs load_ps = (loaded_at_us - 1) * pc::ps_per_us;
  for (std::size_t k = 0; k < 200; ++k) {
    const pc::TimePs expected = load_ps + pc::pit_ticks_to_ps(static_cast<std::int64_t>(k + 1) * 11927);
    EXPECT_EQ(times[k], pc::ps_to_us(expected)) << "interrupt " << k + 1;
  }
  EXPECT_EQ(counter.ticks, 200u);
}

// Given no program change, the BIOS's divisor 65536 gives 18.2 interrupts a second.
TEST(Timer, PowerOnRateIsTheBiosEighteenPointTwoHertz) {
  HarnessMachine h;
  auto run = h.run([&](pc::Cpu& cpu) {
    auto bda = cpu.memory(0x40, 0x100);
    while (cpu.shared_load(bda[0x6C]) < 18) {
    }
    cpu.dos().terminate(0);
  });
  const auto times = irq_times_us(run.trace);
  ASSERT_EQ(times.size(), 18u);
  EXPECT_EQ(times[0], pc::ps_to_us(pc::pit_ticks_to_ps(65536)));
  EXPECT_EQ(times[17], pc::ps_to_us(pc::pit_ticks_to_ps(18 * 65536)));
}

// A count of 0 is the slowest rate, 65536 input ticks a period, however it is written:
// both bytes, or the one byte a low-only or high-only access takes. Over ten periods a
// count one less would be 8 us short.
TEST(Timer, CountZeroIsSixtyFiveThousandFiveHundredThirtySix) {
  struct Case {
    const char* access;
    std::uint8_t control;
    int bytes;
  };
  const Case cases[] = {{"low then high", 0x3C, 2}, {"low only", 0x1C, 1}, {"high only", 0x2C, 1}};
  const double period_us = 65536 / 1193182.0 * 1e6;
  for (const Case& c : cases) {
    HarnessMachine h;
    Counter counter;
    std::int64_t loaded_at_us = 0;
    auto run = h.run([&](pc::Cpu& cpu) {
      count_interrupts(cpu, counter);
      program_divisor(cpu, 1193);  // a fast rate first, so the slow one is a change
      while (cpu.shared_load(counter.ticks) < 2) {
      }
      cpu.out8(0x43, c.control);
      for (int i = 0; i < c.bytes; ++i) cpu.out8(0x40, 0);
      loaded_at_us = pc::ps_to_us(cpu.now_ps());
      while (cpu.shared_load(counter.ticks) < 13) {
      }
      cpu.dos().terminate(0);
    });
    ASSERT_EQ(run.result.exit_code, 0) << c.access;
    const auto times = irq_times_us(run.trace);
    ASSERT_GE(times.size(), 13u) << c.access;
    EXPECT_NEAR(static_cast<double>(times[2] - loaded_at_us), period_us, 2.0) << c.access;
    EXPECT_NEAR(static_cast<double>(times[12] - times[2]), 10 * period_us, 1.0) << c.access;
  }
}

// Given a handler that never sends the end of interrupt, then the timer interrupt is
// not delivered again: the controller holds the line in service.
TEST(Timer, NoSecondInterruptBeforeEndOfInterrupt) {
  HarnessMachine h;
  Counter counter;
  counter.acknowledge = false;
  auto run = h.run([&](pc::Cpu& cpu) {
    count_interrupts(cpu, counter);
    program_divisor(cpu, 1193);  // 1 kHz
    // Wait about 50 ms of bus time.
    for (int i = 0; i < 50000; ++i) static_cast<void>(cpu.in8(0x61));
    EXPECT_EQ(counter.ticks, 1u);
    cpu.out8(0x20, 0x20);
    for (int i = 0; i < 5; ++i) static_cast<void>(cpu.in8(0x61));
    EXPECT_EQ(counter.ticks, 2u);  // the request held pending is delivered at once
    cpu.dos().terminate(0);
  });
  EXPECT_EQ(run.result.exit_code, 0);
}

// A 32-bit counter read by the main line while the handler carries it from 0x0000FFFF
// to 0x00010000 gives one of the two values, never a mix.
TEST(Timer, SharedReadsAreIndivisible) {
  HarnessMachine h;
  struct Wide {
    pc::Cpu* cpu;
    std::uint32_t count;
  } wide{nullptr, 0xFFF0};
  auto handler = [](void* c) {
    auto& w = *static_cast<Wide*>(c);
    ++w.count;
    w.cpu->out8(0x20, 0x20);
  };
  h.run([&](pc::Cpu& cpu) {
    wide.cpu = &cpu;
    cpu.dos().set_vector(8, {handler, &wide});
    program_divisor(cpu, 100);
    std::uint32_t last = 0;
    while ((last = cpu.shared_load(wide.count)) < 0x10010) {
      EXPECT_TRUE(last >= 0xFFF0 && last <= 0x10010) << std::hex << last;
      static_cast<void>(cpu.in8(0x61));
    }
    cpu.dos().terminate(0);
  });
}

}  // namespace
