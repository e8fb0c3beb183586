// The VGA ports, registers and values the scroller drives, by name. The scroller has
// its own copy on purpose: it shares nothing with the intro.
#pragma once

#include <cstdint>

namespace adscroll::vga {

// Port 0x3D4 takes a CRT controller register index in the low byte and the value in the
// high byte of one 16-bit write.
inline constexpr std::uint16_t crtc_port = 0x3D4;
inline constexpr std::uint8_t crtc_preset_row_scan = 0x08;      // first scan line of the top row
inline constexpr std::uint8_t crtc_start_address_high = 0x0C;   // top-left cell, high byte
inline constexpr std::uint8_t crtc_start_address_low = 0x0D;    // top-left cell, low byte
inline constexpr std::uint8_t crtc_offset = 0x13;               // row length in units of two cells

inline constexpr std::uint8_t offset_80_cells = 0x28;   // mode 3's own rows
inline constexpr std::uint8_t offset_320_cells = 0xA0;  // 640 bytes of text memory a row

// Attribute controller: an index write, then a data write, on the same port. Bit 5 of
// the index keeps the palette in the display's hands; with it clear the screen goes black.
inline constexpr std::uint16_t attribute_port = 0x3C0;
inline constexpr std::uint8_t attribute_picture_on = 0x20;
inline constexpr std::uint8_t attribute_pixel_panning = 0x13;
inline constexpr std::uint8_t pixel_panning_index = attribute_pixel_panning | attribute_picture_on;  // 0x33
// In 9-dot text cells panning 8 shifts by nothing and 0 to 7 shift by 1 to 8 pixels.
inline constexpr std::uint8_t panning_no_shift = 8;

// Reading input status 1 also puts the attribute flip-flop back at index.
inline constexpr std::uint16_t input_status_port = 0x3DA;
inline constexpr std::uint8_t status_vertical_retrace = 0x08;

inline constexpr std::uint16_t dac_read_index_port = 0x3C7;
inline constexpr std::uint16_t dac_write_index_port = 0x3C8;
inline constexpr std::uint16_t dac_data_port = 0x3C9;
inline constexpr std::uint8_t dac_component_max = 63;

inline constexpr std::uint16_t text_segment = 0xB800;
inline constexpr std::uint8_t video_mode_text_80x25 = 0x03;
inline constexpr std::uint8_t display_combination_supported = 0x1A;
inline constexpr std::uint16_t cursor_hidden = 0x2607;  // start line 6 with the cursor-off bit 0x20
inline constexpr std::uint16_t cursor_normal = 0x0C0D;  // scan lines 12 to 13
inline constexpr unsigned cell_width_px = 9;

// The CRTC register and its value as one word for port 0x3D4.
constexpr std::uint16_t crtc_word(std::uint8_t index, std::uint8_t value) {
  return static_cast<std::uint16_t>(value << 8 | index);
}

}  // namespace adscroll::vga

namespace adscroll::keyboard {

// The keyboard controller's data port holds the last scan code the keyboard sent.
inline constexpr std::uint16_t data_port = 0x60;
inline constexpr std::uint8_t esc_press = 0x01;

}  // namespace adscroll::keyboard
