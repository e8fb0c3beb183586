// BIOS video services (INT 10h) and the BIOS's own timer interrupt handler.
#pragma once

#include <cstdint>
#include <span>

#include "platform/types.h"

namespace pc {

class Clock;
class ConventionalMemory;
class Cpu;
class Vga;

enum class Adapter : std::uint8_t { vga, ega };

using DisplayCombination = platform::DisplayCombination;

// Cursor start and end lines as the CRTC takes them (registers 0Ah and 0Bh).
struct CursorLines {
  std::uint8_t start = 0;  // bit 5 set: no cursor
  std::uint8_t end = 0;
};

// What INT 10h AH=01h makes of CX for characters `char_height` lines tall: the IBM VGA
// BIOS still takes the CGA's 8-line cursor values and stretches them to the cell, so
// the CGA underline 0607h and 0C0Dh both become lines 13-14 of a 16-line cell.
CursorLines bios_cursor_lines(std::uint16_t cx, std::uint8_t char_height);

class Bios {
 public:
  static constexpr std::uint8_t video_vector = 0x10;
  static constexpr std::uint32_t tick_count_address = 0x46C;  // 0040:006C

  // The BIOS data area's video fields.
  static constexpr std::uint32_t bda_video_mode = 0x449;
  static constexpr std::uint32_t bda_columns = 0x44A;
  static constexpr std::uint32_t bda_page_bytes = 0x44C;
  static constexpr std::uint32_t bda_cursor_position = 0x450;  // page 0: column, then row
  static constexpr std::uint32_t bda_cursor_type = 0x460;      // end line, then start line
  static constexpr std::uint32_t bda_crtc_port = 0x463;
  static constexpr std::uint32_t bda_last_row = 0x484;
  static constexpr std::uint32_t bda_char_height = 0x485;
  static constexpr std::uint8_t text_rows = 25;

  Bios(Cpu& cpu, Clock& clock, ConventionalMemory& memory, Vga& vga, Adapter adapter)
      : cpu_(cpu), clock_(clock), memory_(memory), vga_(vga), adapter_(adapter) {}

  void set_video_mode(std::uint8_t mode);                 // AH = 00h
  DisplayCombination display_combination();                // AX = 1A00h
  void set_cursor_shape(std::uint16_t cx);                 // AH = 01h

  // How DOS shows console output: the BIOS teletype (INT 10h AH=0Eh) at the cursor,
  // with carriage return, line feed, backspace and bell, scrolling at the bottom.
  // Only the text modes draw; in graphics modes the cursor still moves.
  void teletype(std::span<const std::uint8_t> bytes);

  // INT 8 as the BIOS installs it: counts ticks at 0040:006C, then ends the interrupt.
  // The context is the Bios.
  static void timer_interrupt(void* bios);

 private:
  void teletype_byte(std::uint8_t byte, std::uint8_t& column, std::uint8_t& row);
  void scroll_up();
  void place_cursor(std::uint8_t column, std::uint8_t row);

  Cpu& cpu_;
  Clock& clock_;
  ConventionalMemory& memory_;
  Vga& vga_;
  Adapter adapter_;
};

}  // namespace pc
