// The C++ side of the start-up: records where DOS put the program, zeroes the arena of
// operator new (DOS hands memory over as it was; zero-initialised variables come zeroed
// in the file), runs the constructors of static objects and enters the program. There
// are no exceptions and no destructors at exit: the program ends through DOS terminate.
//
// Built with MOLK_DOS_STACK_REPORT, the start-up fills both stacks with a pattern and
// terminate adds a line to standard output saying how deep each was used, to size them
// (a developer's build: the programs' own output is then no longer exact).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dos/registers.h"
#include "dos/runtime.h"
#include "dos/services.h"

extern "C" {
extern std::uint8_t heap_start[];
extern std::uint8_t heap_end[];
extern std::uint8_t main_stack_bottom[];
extern std::uint8_t main_stack_top[];
extern std::uint8_t interrupt_stack_top[];
using Constructor = void (*)();
extern Constructor init_array_start[];
extern Constructor init_array_end[];
}

namespace dos {

std::uint32_t image_base_linear = 0;
std::uint16_t image_segment = 0;
std::uint16_t program_segment_prefix = 0;

#ifdef MOLK_DOS_STACK_REPORT
namespace {

constexpr std::uint8_t unused_stack = 0x5A;

std::uint32_t used_bytes(const std::uint8_t* bottom, const std::uint8_t* top) {
  const std::uint8_t* p = bottom;
  while (p < top && *p == unused_stack) ++p;
  return static_cast<std::uint32_t>(top - p);
}

}  // namespace

// The main stack runs from main_stack_bottom (offset 0) to main_stack_top, the
// interrupt stack from there to interrupt_stack_top.
void fill_stacks() {
  std::uint8_t probe = 0;
  // Everything below this frame, with room for the memset's own.
  std::memset(main_stack_bottom, unused_stack, static_cast<std::size_t>(&probe - main_stack_bottom - 256));
  std::memset(main_stack_top, unused_stack, static_cast<std::size_t>(interrupt_stack_top - main_stack_top));
}

StackUse stack_use() {
  return {used_bytes(main_stack_bottom, main_stack_top), used_bytes(main_stack_top, interrupt_stack_top)};
}
#endif

}  // namespace dos

extern "C" [[noreturn]] void dos_start(std::uint32_t psp_segment, std::uint32_t image_base) {
  dos::image_base_linear = image_base;
  dos::image_segment = static_cast<std::uint16_t>(image_base >> 4);
  dos::program_segment_prefix = static_cast<std::uint16_t>(psp_segment);
#ifdef MOLK_DOS_STACK_REPORT
  dos::fill_stacks();
#endif
  std::memset(heap_start, 0, static_cast<std::size_t>(heap_end - heap_start));
  dos::take_break_key();
  for (Constructor* c = init_array_start; c != init_array_end; ++c) (*c)();
  dos::run_program();
  dos::terminate(0);
}
