// The intro's main line: its phases in order, its two texts and its exit codes.
#pragma once

#include "intro/main/texts.h"
#include "platform/machine.h"

namespace intro {

// The program: runs every phase, then ends through DOS terminate.
void intro_main(platform::Machine machine);

}  // namespace intro
