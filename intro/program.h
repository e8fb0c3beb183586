// The intro's data segment: everything the program keeps between calls, grouped by the
// subsystem that owns it, and the processor it runs on. Every function of the program
// takes it as its first argument, so a test can run any of them on a fresh machine.
#pragma once

#include "intro/gus/card.h"
#include "intro/player/playback.h"
#include "intro/runstate/run_state.h"
#include "intro/s3m/song.h"
#include "intro/visual/visual_state.h"
#include "pc/cpu.h"

namespace intro {

struct Program {
  explicit Program(pc::Cpu& processor) : cpu(processor) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pc::Cpu& cpu;
  RunState run;
  CardState card;
  Song song;
  Playback playback;
  VisualState visual;
};

}  // namespace intro
