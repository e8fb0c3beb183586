// The cost of a port access that reaches a device, in fast mode with tracing off.
#include <benchmark/benchmark.h>

#include "pc/machine.h"

namespace {

void BM_PortWriteToDevice(benchmark::State& state) {
  pc::MachineConfig c;
  pc::Machine m(c);
  pc::Cpu& cpu = m.cpu();
  std::uint8_t v = 0;
  for (auto _ : state) {
    cpu.out8(0x3C8, v++);  // the DAC write index: a device with no side effects
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PortWriteToDevice);

void BM_PortReadFromDevice(benchmark::State& state) {
  pc::MachineConfig c;
  pc::Machine m(c);
  pc::Cpu& cpu = m.cpu();
  for (auto _ : state) {
    benchmark::DoNotOptimize(cpu.in8(0x21));  // the interrupt mask register
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PortReadFromDevice);

void BM_Port16WriteToDevice(benchmark::State& state) {
  pc::MachineConfig c;
  pc::Machine m(c);
  pc::Cpu& cpu = m.cpu();
  for (auto _ : state) {
    cpu.out16(0x3D4, 0x000C);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Port16WriteToDevice);

}  // namespace
