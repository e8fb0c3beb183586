// The bus between the processor and the VGA's memory, as a property of the machine: a
// VGA of the period sat on an 8- or 16-bit ISA slot or on a local bus, and a write to
// its memory took a bus cycle per 1, 2 or 4 bytes. A 64000-byte frame copy therefore
// lasts 46, 11.5 or 1.4 ms, and the beam, which starts the picture 1.18 ms after the
// retrace begins, sees the copy and whatever the program writes after it accordingly.
#pragma once

#include <cstdint>

#include "pc/time.h"

namespace pc::vga {

enum class Bus : std::uint8_t {
  isa8,     // an 8-bit card: a byte a cycle, the standard 6-clock cycle at 8.33 MHz (720 ns)
  isa16,    // a 16-bit card: a word a cycle, 3 clocks at 8.33 MHz with one wait state (360 ns)
  local,    // a VESA local bus card: a double word a cycle, 3 clocks at 33.3 MHz (90 ns)
  instant,  // no bus time at all: a copy lands before the beam can see any of it
};

// A 386 in a 16-bit ISA slot: what the machine has unless told otherwise.
inline constexpr Bus default_bus = Bus::isa16;

struct BusTiming {
  std::uint32_t bytes_per_cycle = 4;
  TimePs cycle_ps = 0;  // 0: writes take no time
};

constexpr BusTiming bus_timing(Bus bus) {
  switch (bus) {
    case Bus::isa8:
      return {1, 720'000};
    case Bus::isa16:
      return {2, 360'000};
    case Bus::local:
      return {4, 90'000};
    case Bus::instant:
      return {4, 0};
  }
  return {4, 0};
}

}  // namespace pc::vga
