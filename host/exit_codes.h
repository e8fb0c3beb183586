// Exit codes of the host itself, chosen outside every code a program path uses.
#pragma once

#include "pc/machine.h"

namespace host {

inline constexpr int exit_host_error = 64;        // bad option, missing --dir, unwritable output
inline constexpr int exit_time_limit = 124;       // --max-seconds reached, as timeout(1) reports it
inline constexpr int exit_stopped_by_user = 130;  // window closed or Ctrl-C before the program ended

// The process's exit code for how a run ended: the program's own, or the host's.
inline int exit_code_of(const pc::RunResult& r) {
  switch (r.reason) {
    case pc::StopReason::program_exit:
    case pc::StopReason::returned:
      return r.exit_code;
    case pc::StopReason::time_limit:
      return exit_time_limit;
    case pc::StopReason::host_request:
      return exit_stopped_by_user;
  }
  return exit_host_error;
}

}  // namespace host
