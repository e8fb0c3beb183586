// Interrupt vectors and the ways a program run ends.
#pragma once

#include <cstdint>

#include "platform_target.h"

namespace pc {

// What a vector points at: a handler of the program or of the BIOS with the data it
// works on, as the program's platform sees it.
using InterruptVector = platform::Machine::InterruptVector;

// Thrown by DOS terminate (4Ch); unwinds the program as DOS discards it. Programs never
// catch it.
struct ProgramExit {
  int code = 0;
};

enum class StopReason : std::uint8_t {
  program_exit,    // DOS terminate
  returned,        // the program's entry returned without terminating
  time_limit,      // --max-seconds reached
  host_request,    // the window was closed
};

// Thrown at a safe point when the machine is stopped from outside.
struct MachineStop {
  StopReason reason = StopReason::host_request;
};

}  // namespace pc
