// One run of a program, from its options to its exit code: the outputs opened and
// checked up front, the machine built and paced, the guest run (on a thread of its own
// when a window shows it), and one path for every way it can end.
#pragma once

#include <string>

#include "host/options.h"
#include "host/run.h"

namespace host {

// The exit code of the run; every failure has printed one line on stderr.
int run_session(HostOptions options, const ProgramInfo& program);

}  // namespace host
