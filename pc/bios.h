// BIOS video services (INT 10h) and the BIOS's own timer interrupt handler.
#pragma once

#include <cstdint>

namespace pc {

class Machine;

enum class Adapter : std::uint8_t { vga, ega };

struct DisplayCombination {
  std::uint8_t al = 0;  // 0x1A when the function exists
  std::uint8_t bl = 0;  // active display code: 0x08 = VGA with analogue colour display
};

class Bios {
 public:
  static constexpr std::uint8_t video_vector = 0x10;
  static constexpr std::uint32_t tick_count_address = 0x46C;  // 0040:006C

  Bios(Machine& machine, Adapter adapter) : m_(machine), adapter_(adapter) {}

  void set_video_mode(std::uint8_t mode);                 // AH = 00h
  DisplayCombination display_combination();                // AX = 1A00h
  void set_cursor_shape(std::uint16_t cx);                 // AH = 01h

  // INT 8 as the BIOS installs it: counts ticks at 0040:006C, then ends the interrupt.
  static void timer_interrupt(void* machine);

 private:
  Machine& m_;
  Adapter adapter_;
};

}  // namespace pc
