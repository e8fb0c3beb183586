// What the start-up shares with the rest of the DOS layer.
#pragma once

#include <cstdint>

namespace dos {

// Each executable defines its program's entry; a return from it ends with exit code 0.
void run_program();

#ifdef MOLK_DOS_STACK_REPORT
struct StackUse {
  std::uint32_t main_bytes = 0;
  std::uint32_t interrupt_bytes = 0;
};
// The deepest each stack has been since the start.
StackUse stack_use();
#endif

}  // namespace dos
