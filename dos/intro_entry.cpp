// INTRO.EXE: the start-up enters the intro's main line on this machine. The main line
// takes its whole run state, one Program record, from operator new, so the arena is
// exactly that big and the link's budget check sees it.
#include <cstdint>

#include "dos/runtime.h"
#include "intro/main/main.h"
#include "intro/program.h"

[[gnu::section(".heap_arena")]] alignas(16) std::uint8_t intro_arena[(sizeof(intro::Program) + 15) / 16 * 16];

namespace dos {
void run_program() { intro::intro_main(platform::Machine{}); }
}  // namespace dos
