// The scroll loop's order is what makes it smooth. The CRTC takes the start address
// when a retrace begins and the attribute controller takes the panning when it ends;
// the loop writes the start address a whole frame ahead of the retrace that takes it,
// and the panning right after that retrace begins, so the cell and pixel parts of a
// position reach the screen in the same frame. Written any other way they land a frame
// apart and the picture jerks by a cell every ninth pixel.
#include "adscroll/scroller.h"

#include <algorithm>

#include "adscroll/screen_data.h"
#include "adscroll/vga_registers.h"
#include "platform/machine.h"

namespace adscroll {

namespace {

void write_crtc(platform::Machine machine, std::uint8_t index, std::uint8_t value) {
  machine.out16(vga::crtc_port, vga::crtc_word(index, value));
}

void wait_for_retrace_start(platform::Machine machine) {
  while ((machine.in8(vga::input_status_port) & vga::status_vertical_retrace) != 0) {
  }
  while ((machine.in8(vga::input_status_port) & vga::status_vertical_retrace) == 0) {
  }
}

}  // namespace

void advance_scroll(ScrollState& state) {
  state.scroll_position = static_cast<std::int16_t>(state.scroll_position + state.scroll_step);
  if (state.scroll_position > rightmost_scroll_position || state.scroll_position == 0) {
    state.scroll_step = static_cast<std::int16_t>(-state.scroll_step);
    state.scroll_position = static_cast<std::int16_t>(state.scroll_position + state.scroll_step);
  }
}

void set_up_wide_screen(platform::Machine machine) {
  machine.bios_set_video_mode(vga::video_mode_text_80x25);
  machine.bios_set_cursor_shape(vga::cursor_hidden);
  write_crtc(machine, vga::crtc_offset, vga::offset_320_cells);
}

void copy_picture(platform::Machine machine) {
  const auto text = machine.video_memory(vga::text_segment);
  for (std::size_t r = 0; r < picture_rows; ++r) {
    const auto row = std::span(screen_data.WidePicture).subspan(r * picture_row_bytes, picture_row_bytes);
    std::copy(row.begin(), row.end(), text.begin() + static_cast<std::ptrdiff_t>(r * text_row_bytes + picture_first_byte));
  }
}

void show_position(platform::Machine machine, std::int16_t scroll_position) {
  const auto position = static_cast<std::uint16_t>(scroll_position);
  const auto start = static_cast<std::uint16_t>(position / vga::cell_width_px);
  write_crtc(machine, vga::crtc_start_address_high, static_cast<std::uint8_t>(start >> 8));
  write_crtc(machine, vga::crtc_start_address_low, static_cast<std::uint8_t>(start & 0xFF));
  wait_for_retrace_start(machine);
  write_crtc(machine, vga::crtc_preset_row_scan, 0);
  // The status reads have left the flip-flop at index. Panning 8 is the cell's own
  // first pixel, 0 to 7 its second to ninth: (position - 1) mod 9 puts the left edge
  // exactly `position` pixels into the row.
  const auto panning = static_cast<std::uint8_t>((position - 1u) % vga::cell_width_px);
  machine.out8(vga::attribute_port, vga::pixel_panning_index);
  machine.out8(vga::attribute_port, static_cast<std::uint8_t>(panning | vga::attribute_picture_on));
}

void scroll_until_escape(platform::Machine machine) {
  ScrollState state;
  for (;;) {
    advance_scroll(state);
    show_position(machine, state.scroll_position);
    if (machine.in8(keyboard::data_port) == keyboard::esc_press) return;
  }
}

}  // namespace adscroll
