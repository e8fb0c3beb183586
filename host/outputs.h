// What a run writes besides the program's own standard output: each output named by the
// option that asked for it, opened and checked before the machine exists, attached to
// the machine, and at the end finished (everything written and closed, under a
// temporary name) and then committed (renamed onto its target) only when every output
// finished well. A failure at any point is one line naming the option, the file and
// the reason; the session turns it into exit code 64.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/picture.h"
#include "pc/machine.h"

namespace host {

class Output {
 public:
  virtual ~Output() = default;

  // The option that asked for it ("--wav") and its target (empty: not a file).
  virtual std::string option() const = 0;
  virtual std::filesystem::path target() const = 0;

  // Before the machine exists; empty on success, else why.
  virtual std::string open() = 0;
  // Its part of the machine's configuration (the trace's sink).
  virtual void configure(pc::MachineConfig&) {}
  // Once the machine exists. `failed` stops the run; it is called on the guest's thread
  // (or the writer's own) when a write fails, after which `failure()` says why.
  virtual void attach(pc::Machine& machine, PictureFanout& pictures, std::function<void()> failed) = 0;
  // On the guest's thread, as the program has ended, however it ended.
  virtual void guest_ended() {}
  // After a run the program ended itself: the screen it left (the closing text, in text
  // mode) is what a viewer is left looking at, but no further retrace brings it to the
  // captures; `last` is handed to them here. `pictures` tells what was shown before.
  virtual void last_screen(const pc::VgaPicture& /*last*/, const pc::RunResult& /*result*/,
                           const PictureFanout& /*pictures*/) {}
  // Whether last_screen() is wanted at all: drawing the screen is not free, and an
  // output of sound or bus records has no use for it.
  virtual bool wants_last_screen() const { return false; }
  // Whether finishing it may take long enough for a stopped user to wonder (an encoder
  // still at work).
  virtual bool finishes_slowly() const { return false; }
  // A failure met while the run went on; empty when none.
  virtual std::string failure() const = 0;
  // After the run: the rest written and closed; empty on success, else why.
  virtual std::string finish(const pc::RunResult& result) = 0;
  // Once every output has finished well: onto the target; empty on success, else why.
  virtual std::string commit() = 0;
  // The run failed: nothing of this output is left under its target's name.
  virtual void abandon() = 0;
};

struct OutputPlan {
  std::string program_name;  // for the lines the outputs print
  bool windowed = false;     // a window run: the audio device plays the card
  std::function<bool()> stop_asked;  // true once the run is being stopped (Ctrl-C, a failure)
};

// Everything the options ask for, in the order they are finished: the recorder first
// (its encoder takes longest), then the files, the card dump last.
std::vector<std::unique_ptr<Output>> outputs_for(const HostOptions& options, const OutputPlan& plan);

// Two outputs naming the same file, as a line to show; empty when none. Devices such as
// /dev/null take any number of writers.
std::string output_clash(const std::vector<std::unique_ptr<Output>>& outputs);

}  // namespace host
