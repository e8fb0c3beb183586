// The values that pass between a DOS program and the machine it runs on: DOS error
// numbers, the results of DOS and BIOS calls, and the shape of a program's interrupt
// handler. Plain data only, so every target (the emulated PC, real DOS, the browser)
// shares them unchanged.
#pragma once

#include <cstdint>

namespace platform {

// Error numbers as DOS returns them in AX with the carry flag set.
enum class DosError : std::uint8_t {
  none = 0,
  invalid_function = 1,
  file_not_found = 2,
  path_not_found = 3,
  too_many_open_files = 4,
  access_denied = 5,
  invalid_handle = 6,
  arena_trashed = 7,
  insufficient_memory = 8,
  invalid_block = 9,
};

// DOS 48h, 49h, 4Ah.
struct MemoryResult {
  DosError error = DosError::none;
  std::uint16_t segment = 0;       // allocate: the block's paragraph address
  std::uint16_t largest_free = 0;  // on insufficient memory: the most that could be had
  bool ok() const { return error == DosError::none; }
};

// DOS 3Dh, 3Fh, 40h, 42h.
struct FileResult {
  DosError error = DosError::none;
  std::uint32_t value = 0;  // open: the handle; read/write: bytes moved; seek: new position
  bool ok() const { return error == DosError::none; }
};

// INT 10h AX=1A00h. A BIOS without the function leaves AL as it was.
struct DisplayCombination {
  std::uint8_t al = 0;  // 0x1A when the function exists
  std::uint8_t bl = 0;  // active display code: 0x08 = VGA with analogue colour display
};

// A program's interrupt handler: a plain function and the data it works on. The target
// enters it with interrupts disabled and returns from the interrupt after it; the
// handler sends the end-of-interrupt itself and never calls DOS.
using InterruptHandler = void (*)(void* context);

}  // namespace platform
