// The visual sequence's own data.
#pragma once

#include <cstdint>

namespace intro {

struct Program;

struct VisualState {
  std::uint32_t FrameTickMark = 0;
};

void run_visual_sequence(Program& p);

}  // namespace intro
