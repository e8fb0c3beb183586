// Measures how much of one core a program costs in realtime mode while it only waits:
// a 100 Hz timer handler counts, and the main line waits on the count and on the
// vertical retrace, as the intro's frame pacing does. Prints the share of one core.
//
//   build/release/bin/realtime_idle [seconds]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "host/mailbox.h"
#include "host/pacer.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace {

struct Count {
  pc::Cpu* cpu = nullptr;
  std::uint32_t ticks = 0;
};

void handler(void* c) {
  auto& count = *static_cast<Count*>(c);
  ++count.ticks;
  count.cpu->out8(0x20, 0x20);
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  host::Mailbox mailbox;
  host::SteadyHostClock wall_clock;
  host::Pacer pacer(mailbox, &wall_clock);
  pc::MachineConfig config;
  config.host = &pacer;
  config.audio_flush_interval_ps = host::realtime_audio_flush_ps;
  pc::Machine machine(config);
  mailbox.attach(machine);
  Count count;
  const double cpu_before = cpu_seconds();
  const auto wall_before = std::chrono::steady_clock::now();
  machine.run([&](pc::Cpu& cpu) {
    count.cpu = &cpu;
    cpu.dos().set_vector(8, {&handler, &count});
    cpu.out8(0x43, 0x3C);
    cpu.out8(0x40, 0x97);  // 11927: 100 interrupts a second
    cpu.out8(0x40, 0x2E);
    const auto frames = static_cast<std::uint32_t>(seconds * 100 / 3);
    std::uint32_t mark = 0;
    for (std::uint32_t f = 0; f < frames; ++f) {
      std::uint32_t now = 0;
      while ((now = cpu.shared_load(count.ticks)) <= mark) {
      }
      mark = now + 2;
      while (cpu.in8(0x3DA) & 8) {
      }
      while (!(cpu.in8(0x3DA) & 8)) {
      }
    }
    cpu.dos().terminate(0);
  });
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  const double cpu = cpu_seconds() - cpu_before;
  std::printf("waited %.2f s of wall time using %.3f s of CPU: %.2f %% of one core\n", wall, cpu, 100 * cpu / wall);
  return 0;
}
