#include "tests/support/machine_harness.h"

#include <sstream>

namespace testing_support {

HarnessMachine::HarnessMachine(pc::MachineConfig config) {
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

std::vector<std::string> trace_lines(const std::string& trace, const std::vector<std::string>& events) {
  std::vector<std::string> out;
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    const auto a = line.find(' ');
    if (a == std::string::npos) continue;
    const auto b = line.find(' ', a + 1);
    const std::string event = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    for (const auto& e : events)
      if (e == event) out.push_back(line);
  }
  return out;
}

}  // namespace testing_support
