// Names for the VGA's ports, register indices and the bits this model honours, one line
// each on what the hardware does with them (after the IBM VGA technical reference and
// FreeVGA's register pages).
#pragma once

#include <cstdint>

namespace pc::vga {

// What a read of a register that does not exist gives: nothing drives the data lines.
inline constexpr std::uint8_t open_bus = 0xFF;

// Ports (colour addressing: the BIOS sets misc output bit 0 in every mode we know).
namespace port {
inline constexpr std::uint16_t attribute = 0x3C0;       // index, then data, on one flip-flop
inline constexpr std::uint16_t attribute_read = 0x3C1;  // data of the selected register
inline constexpr std::uint16_t misc_read = 0x3CC;
inline constexpr std::uint16_t misc_write = 0x3C2;
inline constexpr std::uint16_t sequencer_index = 0x3C4;
inline constexpr std::uint16_t sequencer_data = 0x3C5;
inline constexpr std::uint16_t dac_mask = 0x3C6;        // pel mask, ANDed with every index
inline constexpr std::uint16_t dac_read_index = 0x3C7;  // write: read index; read: DAC state
inline constexpr std::uint16_t dac_write_index = 0x3C8;
inline constexpr std::uint16_t dac_data = 0x3C9;
inline constexpr std::uint16_t graphics_index = 0x3CE;
inline constexpr std::uint16_t graphics_data = 0x3CF;
inline constexpr std::uint16_t crtc_index = 0x3D4;
inline constexpr std::uint16_t crtc_data = 0x3D5;
inline constexpr std::uint16_t input_status_1 = 0x3DA;  // read; also resets the attribute flip-flop
}  // namespace port

// CRT controller registers.
namespace crtc {
inline constexpr std::uint8_t horizontal_display_end = 0x01;  // visible character clocks - 1
inline constexpr std::uint8_t preset_row_scan = 0x08;         // bits 0-4 first scan line; 5-6 byte pan
inline constexpr std::uint8_t max_scan_line = 0x09;           // bits 0-4: scan lines per row - 1
inline constexpr std::uint8_t cursor_start = 0x0A;            // bits 0-4 first cursor line; bit 5 cursor off
inline constexpr std::uint8_t cursor_end = 0x0B;              // bits 0-4 last cursor line
inline constexpr std::uint8_t start_address_high = 0x0C;
inline constexpr std::uint8_t start_address_low = 0x0D;
inline constexpr std::uint8_t cursor_location_high = 0x0E;
inline constexpr std::uint8_t cursor_location_low = 0x0F;
inline constexpr std::uint8_t vertical_retrace_end = 0x11;  // bit 7: registers 0-7 ignore writes
inline constexpr std::uint8_t offset = 0x13;  // row pitch in units of two character cells
inline constexpr std::uint8_t count = 0x19;

inline constexpr std::uint8_t preset_row_mask = 0x1F;
inline constexpr std::uint8_t byte_pan_shift = 5;
inline constexpr std::uint8_t byte_pan_mask = 0x03;
inline constexpr std::uint8_t cursor_disable = 0x20;
inline constexpr std::uint8_t scan_line_mask = 0x1F;  // max scan line, cursor start and end: bits 0-4
inline constexpr std::uint8_t write_protect = 0x80;   // in vertical retrace end
inline constexpr std::uint8_t last_protected = 0x07;
}  // namespace crtc

// Sequencer registers.
namespace sequencer {
inline constexpr std::uint8_t reset = 0x00;
inline constexpr std::uint8_t reset_running = 0x03;  // both resets released: the sequencer runs
}  // namespace sequencer

// Attribute controller registers.
namespace attribute {
inline constexpr std::uint8_t palette_last = 0x0F;  // 00-0F: 4-bit colour to 6-bit DAC index
inline constexpr std::uint8_t mode_control = 0x10;
inline constexpr std::uint8_t overscan = 0x11;
inline constexpr std::uint8_t plane_enable = 0x12;
inline constexpr std::uint8_t horizontal_panning = 0x13;  // bits 0-3: dots to shift left
inline constexpr std::uint8_t color_select = 0x14;
inline constexpr std::uint8_t count = 0x15;

inline constexpr std::uint8_t index_mask = 0x1F;
inline constexpr std::uint8_t palette_address_source = 0x20;  // PAS: clear while loading, picture off

// Mode control bits.
inline constexpr std::uint8_t graphics_mode = 0x01;
inline constexpr std::uint8_t line_graphics = 0x04;  // ninth dot repeats the eighth for C0-DF
inline constexpr std::uint8_t blink_enable = 0x08;   // attribute bit 7 blinks instead of bright background
inline constexpr std::uint8_t palette_bits_5_4 = 0x80;  // colour select bits 0-1 replace palette bits 4-5

// How a palette register and colour select make a DAC index.
inline constexpr std::uint8_t palette_index_mask = 0x3F;   // a palette register's DAC bits 0-5
inline constexpr std::uint8_t palette_low_mask = 0x0F;     // its bits 0-3, when select gives bits 4-5
inline constexpr std::uint8_t select_bits_5_4 = 0x03;      // colour select bits 0-1: DAC bits 4-5
inline constexpr std::uint8_t select_bits_7_6 = 0x0C;      // colour select bits 2-3: DAC bits 6-7
}  // namespace attribute

// DAC.
namespace dac {
inline constexpr std::uint8_t pel_mask_all = 0xFF;  // every index bit reaches the DAC
}  // namespace dac

// Input status 1 bits.
namespace status {
inline constexpr std::uint8_t display_disabled = 0x01;  // outside the active picture
inline constexpr std::uint8_t vertical_retrace = 0x08;
}  // namespace status

}  // namespace pc::vga
