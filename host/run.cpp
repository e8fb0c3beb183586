#include "host/run.h"

#include <csignal>

#include "host/options.h"
#include "host/session.h"

namespace host {

int run_program(int argc, char** argv, const ProgramInfo& program) {
  // A closed pipe on stdout is an output error the program sees, not a reason to die.
  std::signal(SIGPIPE, SIG_IGN);
  ParsedOptions parsed = parse_options(argc, argv, program.name, {program.sound});
  if (!parsed.options) return parsed.exit_code;
  return run_session(std::move(*parsed.options), program);
}

}  // namespace host
