// The C++ side of the start-up: records where DOS put the program, zeroes the arena of
// operator new (DOS hands memory over as it was; zero-initialised variables come zeroed
// in the file), runs the constructors of static objects and enters the program. Also the few symbols the compiler expects of a
// run-time library. There is no heap, no exception and no destructor at exit: the
// program ends through DOS terminate.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dos/registers.h"

extern "C" {
extern std::uint8_t heap_start[];
extern std::uint8_t heap_end[];
using Constructor = void (*)();
extern Constructor init_array_start[];
extern Constructor init_array_end[];
}

namespace dos {

std::uint32_t image_base_linear = 0;
std::uint16_t image_segment = 0;
std::uint16_t program_segment_prefix = 0;

// Each executable defines its program's entry.
void run_program();
[[noreturn]] void terminate(std::uint8_t exit_code);

}  // namespace dos

extern "C" [[noreturn]] void dos_start(std::uint32_t psp_segment, std::uint32_t image_base) {
  dos::image_base_linear = image_base;
  dos::image_segment = static_cast<std::uint16_t>(image_base >> 4);
  dos::program_segment_prefix = static_cast<std::uint16_t>(psp_segment);
  std::memset(heap_start, 0, static_cast<std::size_t>(heap_end - heap_start));
  for (Constructor* c = init_array_start; c != init_array_end; ++c) (*c)();
  dos::run_program();
  dos::terminate(0);
}

