// The C++ side of the start-up: zeroes the uninitialised data, runs the constructors of
// static objects and enters the program. Also the few symbols the compiler expects of a
// run-time library. There is no heap, no exception and no destructor at exit: the
// program ends through DOS terminate.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dos/registers.h"

extern "C" {
extern std::uint8_t bss_start[];
extern std::uint8_t bss_end[];
using Constructor = void (*)();
extern Constructor init_array_start[];
extern Constructor init_array_end[];
}

namespace dos {

// In initialised data, so zeroing the rest cannot wipe them.
[[gnu::section(".data.dos_start")]] std::uint32_t image_base_linear = 1;
[[gnu::section(".data.dos_start")]] std::uint16_t image_segment = 1;
[[gnu::section(".data.dos_start")]] std::uint16_t program_segment_prefix = 1;

// Each executable defines its program's entry.
void run_program();
[[noreturn]] void terminate(std::uint8_t exit_code);

}  // namespace dos

extern "C" [[noreturn]] void dos_start(std::uint32_t psp_segment, std::uint32_t image_base) {
  dos::image_base_linear = image_base;
  dos::image_segment = static_cast<std::uint16_t>(image_base >> 4);
  dos::program_segment_prefix = static_cast<std::uint16_t>(psp_segment);
  std::memset(bss_start, 0, static_cast<std::size_t>(bss_end - bss_start));
  for (Constructor* c = init_array_start; c != init_array_end; ++c) (*c)();
  dos::run_program();
  dos::terminate(0);
}

