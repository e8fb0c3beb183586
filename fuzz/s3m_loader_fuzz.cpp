// Fuzzes the module loader through the same DOS layer the intro uses: each input is
// the module file of a fresh DOS, and load_module runs on it. Control blocks and free
// memory are poisoned while the loader runs, so a write past a block is reported where
// it happens; the chain is checked after every input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_machine.h"
#include "intro/program.h"

namespace {

using fuzz_support::NullSink;
using fuzz_support::Outcome;
using fuzz_support::work_dir;

// One machine for the whole process: building one costs milliseconds (its memories are
// filled), far more than a load. Each input boots DOS afresh on it (a new memory arena,
// no file left open) and refills conventional memory with one fixed byte, so every
// input starts from the same state and a finding reproduces on its own.
pc::Machine& machine() {
  static NullSink out;
  static NullSink err;
  static pc::Machine m{[] {
    pc::MachineConfig config;
    config.current_dir = work_dir();
    config.gus_port = fuzz_support::card_port;
    config.standard_output = &out;
    config.standard_error = &err;
    return config;
  }()};
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::write_module(data, size);
  pc::Machine& m = machine();
  m.memory().set_guarded(false);
  const std::span<std::uint8_t> memory = m.memory().bytes();
  std::memset(memory.data(), 0xA5, memory.size());
  if (!m.dos().boot({}, work_dir(), m.config().program_path)) std::abort();
  m.memory().set_guarded(true);

  Outcome outcome = Outcome::none;
  // The service layer's terminate ends the program by ProgramExit, which the machine's
  // run turns into an ordinary result: a recoverable stop, here only.
  const pc::RunResult result = m.run([&](pc::Cpu& cpu) {
    cpu.dos().resize_block(cpu.dos().get_psp(), 0x4000);
    auto p = std::make_unique<intro::Program>(cpu);
    p->card.card_base_port = fuzz_support::card_port;
    outcome = intro::load_module(*p) ? Outcome::loaded : Outcome::rejected;
    if (outcome == Outcome::loaded) intro::free_module_memory(*p);
  });
  fuzz_support::check_end(m, result, outcome);
  return 0;
}
