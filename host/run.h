// The front end shared by both executables: options in, a session that runs the program
// headless or in a window, the exit code out.
#pragma once

#include <string>

#include "pc/machine.h"

namespace host {

struct ProgramInfo {
  std::string name;      // for messages and --help
  std::string dos_path;  // the path DOS puts at the end of the environment block
  pc::Program entry;
  bool sound = true;  // false: the program never uses the sound card (adscroll)
  bool runs_until_esc = false;  // on a VGA, ends only when Esc is pressed (adscroll)
};

int run_program(int argc, char** argv, const ProgramInfo& program);

}  // namespace host
