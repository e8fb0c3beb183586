// The captures' ending: once the program has ended, the screen it left (the closing
// text, in text mode) is what a viewer is left looking at, but no further retrace
// brings it to the captures. It is handed to them here.
#pragma once

#include <string>

#include "host/frame_dump.h"
#include "host/picture.h"
#include "host/recorder.h"
#include "pc/machine.h"

namespace host {

// After a run that ended by the program's own exit: the frame dump gets the last screen
// as its last picture (when it differs from the one before), the recording holds it for
// Recorder::last_screen_seconds. Either may be null. Empty on success, else the reason.
std::string capture_last_screen(pc::Machine& machine, const pc::RunResult& result, const PictureFanout& pictures,
                                FrameDump* dump, Recorder* recorder);

}  // namespace host
