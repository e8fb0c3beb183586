// The intro's data segment: everything the program keeps between calls, grouped by the
// subsystem that owns it, and the machine it runs on. Every function of the program
// takes it as its first argument, so a test can run any of them on a fresh machine.
#pragma once

#include "intro/gus/card_state.h"
#include "intro/player/playback_state.h"
#include "intro/runstate/run_state.h"
#include "intro/s3m/song_state.h"
#include "intro/visual/visual_state.h"
#include "platform/machine.h"

namespace intro {

struct Program {
  explicit Program(platform::Machine on) : machine(on) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  platform::Machine machine;
  RunState run;
  CardState card;
  Song song;
  Playback playback;
  VisualState visual;
};

}  // namespace intro
