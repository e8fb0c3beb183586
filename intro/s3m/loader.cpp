// Until the full loader lands: open the module and read its title, so a missing or
// unreadable file ends the program through the service layer; then reject it.
#include <array>

#include "intro/program.h"
#include "intro/s3m/song.h"

namespace intro {

bool load_module(Program& p) {
  p.song.vars.module_file = file_open(p, module_file_name);
  std::array<std::uint8_t, 28> title{};
  file_read_block(p, p.song.vars.module_file, title, 28);
  return false;
}

void free_module_memory(Program& p) {
  if (read_sound_state(p) == sound_state_no_card) return;
}

}  // namespace intro
