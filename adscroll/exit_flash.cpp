// The exit flash. Each step touches all 64 entries and then waits for a retrace to be
// under way, so the flash and the fade take 64 frames each; the wait does not look for
// the end of a retrace first, which is harmless because one pass over the DAC takes far
// longer than a retrace lasts.
#include "adscroll/exit_flash.h"

#include <algorithm>

#include "adscroll/output.h"
#include "adscroll/screen_data.h"
#include "adscroll/vga_registers.h"
#include "platform/machine.h"

namespace adscroll {

namespace {

constexpr std::size_t screen_cells = 80 * 25;

void wait_while_no_retrace(platform::Machine machine) {
  while ((machine.in8(vga::input_status_port) & vga::status_vertical_retrace) == 0) {
  }
}

std::uint8_t toward(std::uint8_t value, std::uint8_t target) {
  if (value < target) return static_cast<std::uint8_t>(value + 1);
  if (value > target) return static_cast<std::uint8_t>(value - 1);
  return value;
}

// One step of either fade: every entry one unit closer to its target, then a retrace.
template <class Target>
void fade_step(platform::Machine machine, Target target_of) {
  for (std::size_t k = 0; k < flashed_entries; ++k) {
    const auto index = static_cast<std::uint8_t>(k);
    const DacColour c = read_dac_entry(machine, index);
    const DacColour t = target_of(k, c);
    write_dac_entry(machine, index, toward(c.red, t.red), toward(c.green, t.green), toward(c.blue, t.blue));
  }
  wait_while_no_retrace(machine);
}

void restore_layout(platform::Machine machine) {
  machine.out16(vga::crtc_port, vga::crtc_word(vga::crtc_offset, vga::offset_80_cells));
  machine.out16(vga::crtc_port, vga::crtc_word(vga::crtc_start_address_high, 0));
  machine.out16(vga::crtc_port, vga::crtc_word(vga::crtc_start_address_low, 0));
  // The flash's last status read left the flip-flop at index.
  machine.out8(vga::attribute_port, vga::pixel_panning_index);
  machine.out8(vga::attribute_port, vga::panning_no_shift | vga::attribute_picture_on);
}

void clear_screen_and_sign(platform::Machine machine) {
  const auto text = machine.video_memory(vga::text_segment);
  for (std::size_t cell = 0; cell < screen_cells; ++cell) {
    text[2 * cell] = ' ';
    text[2 * cell + 1] = 0x07;
  }
  machine.bios_set_cursor_shape(vga::cursor_normal);
  const auto signature = machine.video_memory(vga::text_segment);
  std::copy(screen_data.SignatureLine.begin(), screen_data.SignatureLine.end(), signature.begin());
}

}  // namespace

DacColour read_dac_entry(platform::Machine machine, std::uint8_t index) {
  machine.out8(vga::dac_read_index_port, index);
  DacColour c;
  c.red = machine.in8(vga::dac_data_port);
  c.green = machine.in8(vga::dac_data_port);
  c.blue = machine.in8(vga::dac_data_port);
  return c;
}

void write_dac_entry(platform::Machine machine, std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  machine.out8(vga::dac_write_index_port, index);
  machine.out8(vga::dac_data_port, red);
  machine.out8(vga::dac_data_port, green);
  machine.out8(vga::dac_data_port, blue);
}

void flash_and_restore(platform::Machine machine) {
  SavedPalette saved_palette;
  for (std::size_t k = 0; k < flashed_entries; ++k) saved_palette[k] = read_dac_entry(machine, static_cast<std::uint8_t>(k));

  // Raising only: a component at its target (or above it) stays.
  constexpr DacColour white{vga::dac_component_max, vga::dac_component_max, vga::dac_component_max};
  for (int step = 0; step < flash_steps; ++step)
    fade_step(machine, [&](std::size_t, const DacColour& c) {
      return DacColour{std::max(c.red, white.red), std::max(c.green, white.green), std::max(c.blue, white.blue)};
    });

  restore_layout(machine);
  clear_screen_and_sign(machine);
  write_line(machine, "");

  // Lowering only, toward the colour each entry had.
  for (int step = 0; step < flash_steps; ++step)
    fade_step(machine, [&](std::size_t k, const DacColour& c) {
      const DacColour& s = saved_palette[k];
      return DacColour{std::min(c.red, s.red), std::min(c.green, s.green), std::min(c.blue, s.blue)};
    });
}

}  // namespace adscroll
