// Runs a program, or one function of it, on a fresh machine and keeps what it left:
// the exit, standard output and the bus trace as text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "tests/support/trace_text.h"

namespace testing_support {

struct CapturedRun {
  pc::RunResult result;
  std::string standard_output;
  std::string trace;
};

// A machine whose standard output and trace are kept in memory.
class HarnessMachine {
 public:
  explicit HarnessMachine(pc::MachineConfig config = {});
  ~HarnessMachine();
  HarnessMachine(const HarnessMachine&) = delete;
  HarnessMachine& operator=(const HarnessMachine&) = delete;

  pc::Machine& machine() { return *machine_; }
  pc::Cpu& cpu() { return machine_->cpu(); }
  CapturedRun run(const pc::Program& program);
  std::string trace_text();  // the trace written so far
  std::string standard_output() const { return stdout_.text; }

 private:
  pc::StringSink stdout_;
  pc::StringSink stderr_;
  pc::StringSink trace_;
  std::unique_ptr<pc::Machine> machine_;
};

}  // namespace testing_support
