// Until the visual sequence lands: mode 13h, the timer hooked and given back, text mode.
#include "intro/player/playback.h"
#include "intro/program.h"
#include "intro/visual/visual_state.h"
#include "pc/bios.h"

namespace intro {

void run_visual_sequence(Program& p) {
  p.cpu.bios().set_video_mode(0x13);
  start_playback(p);
  stop_playback(p);
  p.cpu.bios().set_video_mode(0x03);
}

}  // namespace intro
