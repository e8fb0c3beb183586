// The signals that mean "stop": Ctrl-C (SIGINT), SIGTERM, a closed terminal or dropped
// connection (SIGHUP) and SIGQUIT. The first asks the run to stop, as closing the window
// does, so every output is finished and kept; a second one means the user will not wait
// for that: the encoders the run started are ended at once and the outputs abandoned.
//
// Everything here is what a signal handler may do: atomics, kill() and write().
#pragma once

#include <string>

#include "host/mailbox.h"

namespace host {

// While one exists, the four signals reach `mailbox`; the default actions come back when
// it goes. `second_stop_line` (one line, may be empty) is written to stderr at a second
// stop.
class StopSignals {
 public:
  StopSignals(Mailbox& mailbox, const std::string& second_stop_line);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // A signal has asked for the stop (the window's close does not count).
  static bool stopped_by_signal();
  // A second signal came: whatever is being written is to be given up.
  static bool abandon_requested();
};

// A child process (an encoder) that a second stop ends at once, for as long as it runs;
// pid <= 0 is ignored. At most a few are tracked at a time.
void track_child(int pid);
void untrack_child(int pid);

}  // namespace host
