/*
 * Points a machine's trace and both outputs at in-memory sinks and copies their text out after a
 * run.
 */
#include "tests/support/machine_harness.h"

namespace testing_support {

HarnessMachine::HarnessMachine(pc::MachineConfig config) {
  // The machine is given addresses of members declared before machine_, so they are destroyed
  // after it.
  config.trace = &trace_;
  config.standard_output = &stdout_;
  config.standard_error = &stderr_;
  machine_ = std::make_unique<pc::Machine>(std::move(config));
}

HarnessMachine::~HarnessMachine() = default;

std::string HarnessMachine::trace_text() {
  if (pc::Trace* t = machine_->trace()) t->flush();
  return trace_.text;
}

CapturedRun HarnessMachine::run(const pc::Program& program) {
  CapturedRun r;
  r.result = machine_->run(program);
  r.standard_output = stdout_.text;
  r.trace = trace_text();
  return r;
}

}  // namespace testing_support
