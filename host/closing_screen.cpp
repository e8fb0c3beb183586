/*
 * Renders the final screen once after a normal ending and offers it to the frame dump, then to the
 * recorder.
 */
#include "host/closing_screen.h"

namespace host {

std::string capture_last_screen(pc::Machine& machine, const pc::RunResult& result, const PictureFanout& pictures,
                                FrameDump* dump, Recorder* recorder) {
  if (!dump && !recorder) return {};
  // Any other ending adds no picture and still counts as success.
  if (result.reason != pc::StopReason::program_exit && result.reason != pc::StopReason::returned) return {};
  const pc::VgaPicture last = machine.vga().render_now();
  if (dump && pictures.differs_from_last(last)) {
    // Numbered one past the pictures already shown; an error returns before the recorder's turn.
    if (std::string e = dump->write(result.ended_at_ps, pictures.pictures_shown() + 1, last); !e.empty())
      return "--dump-frames " + e;
  }
  if (recorder) recorder->hold_last_screen(last, Recorder::last_screen_seconds);
  return {};
}

}  // namespace host
