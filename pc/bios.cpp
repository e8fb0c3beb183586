#include "pc/bios.h"

#include <cstring>

#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/memory.h"
#include "pc/pic.h"
#include "pc/vga/vga.h"
#include "pc/vga/registers.h"

namespace pc {

namespace {

constexpr std::uint16_t default_cursor_type = 0x0607;  // the CGA underline every mode set restores
constexpr std::uint8_t cursor_off_bits = 0x60;
constexpr std::uint8_t cursor_off_value = 0x20;  // CH bits 6-5 = 01: no cursor
constexpr std::uint8_t font_height = 16;

void store16(std::span<std::uint8_t> bytes, std::uint32_t at, std::uint16_t v) {
  bytes[at] = static_cast<std::uint8_t>(v & 0xFF);
  bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

CursorLines bios_cursor_lines(std::uint16_t cx, std::uint8_t char_height) {
  auto start = static_cast<std::uint8_t>(cx >> 8);
  auto end = static_cast<std::uint8_t>(cx & 0xFF);
  if ((start & cursor_off_bits) == cursor_off_value)
    return {static_cast<std::uint8_t>(vga::crtc::cursor_disable | (start & 0x1F)), static_cast<std::uint8_t>(end & 0x1F)};
  // Values with the high bits set, or a cell no taller than the CGA's, go as they are.
  if ((start & 0xE0) || (end & 0xE0) || char_height <= 8) return {start, end};
  const auto last = static_cast<std::uint8_t>(char_height - 1);
  if (end < start) {
    // Wrapping shapes: from the end line down to the bottom (none when the end is 0).
    if (end == 0) return {start, end};
    return {end, last};
  }
  if (end <= 3) return {start, end};  // a shape at the top of the cell stays there
  if (start + 2 < end) {
    // Tall shapes: the lower half from a start below line 2, else down from the start.
    if (start > 2) return {static_cast<std::uint8_t>(char_height / 2), last};
    return {start, last};
  }
  // An underline of one to three lines: as thick, at the bottom, one line up in cells
  // taller than 13 lines so that it sits above the descender gap.
  auto new_start = static_cast<std::uint8_t>(last - (end - start));
  auto new_end = last;
  if (last > 12) {
    --new_start;
    --new_end;
  }
  return {new_start, new_end};
}

void Bios::set_video_mode(std::uint8_t mode) {
  Cpu& cpu = cpu_;
  cpu.safe_point();
  if (Trace* t = cpu_.trace()) t->service(cpu.now_ps(), video_vector, {mode, 0, 0, 0});
  const auto number = static_cast<std::uint8_t>(mode & 0x7F);
  // Bit 7 asks the BIOS to keep video memory as it is.
  if (vga_.set_mode(number, !(mode & 0x80))) {
    auto bda = memory_.bytes();
    Vga& vga = vga_;
    bda[bda_video_mode] = number;
    const std::uint16_t columns = vga.text_mode() ? static_cast<std::uint16_t>(vga.text_columns()) : 40;
    store16(bda, bda_columns, columns);
    store16(bda, bda_page_bytes, vga.text_mode() ? static_cast<std::uint16_t>(columns * text_rows * 2 + 96) : 0);
    for (std::uint32_t page = 0; page < 8; ++page) store16(bda, bda_cursor_position + page * 2, 0);
    store16(bda, bda_cursor_type, default_cursor_type);
    store16(bda, bda_crtc_port, vga::port::crtc_index);
    bda[bda_last_row] = text_rows - 1;
    store16(bda, bda_char_height, vga.text_mode() ? font_height : 8);
  }
  clock_.advance_by(Cpu::service_call_ps);
}

DisplayCombination Bios::display_combination() {
  Cpu& cpu = cpu_;
  cpu.safe_point();
  if (Trace* t = cpu_.trace()) t->service(cpu.now_ps(), video_vector, {0x1A00, 0, 0, 0});
  clock_.advance_by(Cpu::service_call_ps);
  // An EGA BIOS does not know the function and returns with AL unchanged.
  if (adapter_ == Adapter::ega) return {0x00, 0x00};
  return {0x1A, 0x08};
}

void Bios::set_cursor_shape(std::uint16_t cx) {
  Cpu& cpu = cpu_;
  cpu.safe_point();
  if (Trace* t = cpu_.trace()) t->service(cpu.now_ps(), video_vector, {0x0100, 0, cx, 0});
  store16(memory_.bytes(), bda_cursor_type, cx);
  const std::uint8_t height = vga_.text_mode() ? font_height : 8;
  const CursorLines lines = bios_cursor_lines(cx, height);
  vga_.write_crtc(vga::crtc::cursor_start, lines.start);
  vga_.write_crtc(vga::crtc::cursor_end, lines.end);
  clock_.advance_by(Cpu::service_call_ps);
}

void Bios::teletype(std::span<const std::uint8_t> bytes) {
  auto bda = memory_.bytes();
  std::uint8_t column = bda[bda_cursor_position];
  std::uint8_t row = bda[bda_cursor_position + 1];
  for (std::uint8_t b : bytes) teletype_byte(b, column, row);
  place_cursor(column, row);
}

void Bios::teletype_byte(std::uint8_t byte, std::uint8_t& column, std::uint8_t& row) {
  Vga& vga = vga_;
  const auto columns = static_cast<std::uint8_t>(vga.text_mode() ? vga.text_columns() : 40);
  switch (byte) {
    case 0x07:  // bell: the speaker, not the screen
      return;
    case 0x08:
      if (column > 0) --column;
      return;
    case 0x0D:
      column = 0;
      return;
    case 0x0A:
      break;
    default:
      if (vga.text_mode()) {
        if (column >= columns) column = static_cast<std::uint8_t>(columns - 1);
        if (row >= text_rows) row = text_rows - 1;
        vga.text_memory()[(static_cast<std::size_t>(row) * columns + column) * 2] = byte;
      }
      if (++column < columns) return;
      column = 0;
      break;
  }
  // A new line; at the bottom the screen moves up.
  if (row + 1 < text_rows) {
    ++row;
  } else {
    row = text_rows - 1;
    scroll_up();
  }
}

void Bios::scroll_up() {
  Vga& vga = vga_;
  if (!vga.text_mode()) return;
  const std::size_t row_bytes = vga.text_columns() * 2;
  auto text = vga.text_memory();
  // The new bottom line takes the attribute of the line's first cell.
  const std::uint8_t attribute = text[(text_rows - 1) * row_bytes + 1];
  std::memmove(text.data(), text.data() + row_bytes, (text_rows - 1) * row_bytes);
  for (std::size_t i = 0; i < row_bytes; i += 2) {
    text[(text_rows - 1) * row_bytes + i] = 0x20;
    text[(text_rows - 1) * row_bytes + i + 1] = attribute;
  }
}

void Bios::place_cursor(std::uint8_t column, std::uint8_t row) {
  auto bda = memory_.bytes();
  bda[bda_cursor_position] = column;
  bda[bda_cursor_position + 1] = row;
  Vga& vga = vga_;
  const auto columns = vga.text_mode() ? vga.text_columns() : 40u;
  const auto cell = static_cast<std::uint16_t>(row * columns + column);
  vga.write_crtc(vga::crtc::cursor_location_high, static_cast<std::uint8_t>(cell >> 8));
  vga.write_crtc(vga::crtc::cursor_location_low, static_cast<std::uint8_t>(cell & 0xFF));
}

void Bios::timer_interrupt(void* bios) {
  Bios& b = *static_cast<Bios*>(bios);
  auto bytes = b.memory_.bytes();
  std::uint32_t ticks = 0;
  for (int i = 3; i >= 0; --i) ticks = (ticks << 8) | bytes[tick_count_address + static_cast<std::uint32_t>(i)];
  ++ticks;
  for (std::uint32_t i = 0; i < 4; ++i) bytes[tick_count_address + i] = static_cast<std::uint8_t>(ticks >> (8 * i));
  b.cpu_.out8(Pic::command_port, Pic::eoi_command);
}

}  // namespace pc
