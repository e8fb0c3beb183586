#include "tests/support/machine_harness.h"

namespace testing_support {

HarnessMachine::HarnessMachine(pc::MachineConfig config) {
  trace_ = open_memstream(&trace_buffer_, &trace_size_);
  config.trace = trace_;
  config.standard_output = &stdout_;
  config.standard_error = &stderr_;
  machine_ = std::make_unique<pc::Machine>(std::move(config));
}

HarnessMachine::~HarnessMachine() {
  machine_.reset();
  std::fclose(trace_);
  std::free(trace_buffer_);
}

std::string HarnessMachine::trace_text() {
  std::fflush(trace_);
  return std::string(trace_buffer_, trace_size_);
}

CapturedRun HarnessMachine::run(const pc::Program& program) {
  CapturedRun r;
  r.result = machine_->run(program);
  r.standard_output = stdout_.text;
  r.trace = trace_text();
  return r;
}

}  // namespace testing_support
