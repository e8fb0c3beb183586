// The machine's one line to whoever runs it. The machine knows only virtual time; a
// host that wants it to keep to a clock of its own (the wall clock, a browser's
// animation frames), or that has keys or a stop for it, answers here, on the guest's
// own thread, at safe points. Nothing the host answers moves virtual time, so a run
// shows the same bus, pictures and sound however it was paced.
#pragma once

#include <cstdint>

#include "pc/time.h"

namespace pc {

class Machine;

enum class HostAnswer : std::uint8_t {
  go_on,
  stop,  // the run ends at once with StopReason::host_request
};

class HostLink {
 public:
  virtual ~HostLink() = default;

  // At the first safe point after Machine::call_host(), and whenever the machine's own
  // events have come due (at every retrace at the least). The host hands over what it
  // has for the machine, posted by its other threads meanwhile, and may hold the guest
  // back; to be asked again at the next safe point it calls call_host() once more.
  virtual HostAnswer at_safe_point(Machine& machine) = 0;

  // The program waits, and nothing can happen before the next event at `until`, where
  // the clock skips to next. A paced host holds the guest here until its own clock
  // gets there (in slices short enough to answer a stop promptly).
  virtual HostAnswer before_skip(Machine& machine, TimePs until) = 0;
};

}  // namespace pc
