// Scan-out: turns video memory and the registers the display uses into picture lines.
// The device decides when a line is drawn and with which (latched) values; these
// functions only draw.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "pc/vga/bios_modes.h"

namespace pc::vga {

// Everything one scan line depends on, as the display sees it at that line.
struct Scanout {
  ModeKind kind = ModeKind::text;
  std::uint32_t columns = 80;         // text cells across the picture
  std::uint32_t width = 720;          // picture dots across
  std::uint32_t start_address = 0;    // latched at retrace start; cells (text) or 4-byte units
  std::uint8_t preset_row = 0;        // latched at line 0
  std::uint8_t byte_pan = 0;          // latched with the preset row scan
  std::uint8_t panning = 0;           // attribute 13h, latched at retrace end
  std::uint8_t offset = 0x28;
  std::uint8_t lines_per_row = 16;    // max scan line + 1
  std::uint8_t cursor_start = 0;
  std::uint8_t cursor_end = 0;
  bool cursor_enabled = true;
  std::uint16_t cursor_location = 0;
  bool picture_on = true;             // attribute PAS
  bool line_graphics = true;
  bool blink_enabled = true;
  bool cursor_phase_on = true;        // the cursor's own blink
  bool blink_phase_on = true;         // blinking characters shown
  std::array<std::array<std::uint8_t, 3>, 16> text_colours{};  // 4-bit colour to RGB
  const std::uint8_t* rgb8 = nullptr;  // the DAC, 256 x RGB
  const std::uint32_t* rgb8_words = nullptr;  // the same, an entry a word (Dac::rgb8_words)
  std::uint8_t pel_mask = 0xFF;
};

// Dots to shift a 9-dot text line left for an attribute panning value: 8 is none,
// 0-7 are 1 to 8; the chip leaves 9-15 undefined, taken here as none.
constexpr std::uint32_t text_pan_dots(std::uint8_t panning) {
  const std::uint32_t v = panning & 0x0Fu;
  return v < 8 ? v + 1 : 0;
}

// One text scan line (0-399) into `rgb` (width x 3 bytes).
void render_text_line(const Scanout& s, std::uint32_t line, std::span<const std::uint8_t> text_memory,
                      std::uint8_t* rgb);

// One mode 13h pixel row (0-199) into `indices` (320) and `rgb` (320 x 3).
void render_graphics_row(const Scanout& s, std::uint32_t row, std::span<const std::uint8_t> graphics_memory,
                         std::uint8_t* indices, std::uint8_t* rgb);

}  // namespace pc::vga
