// The visual sequence as the main line runs it, and its opening: the switch to mode
// 13h, the logo panel lowered in from the top on the retrace alone, the start of the
// music, and the flash of colour 22 that brings the scrolling background into view.
#include <cstring>

#include "intro/assets/assets.h"
#include "intro/player/playback.h"
#include "intro/program.h"
#include "intro/visual/vga_registers.h"
#include "intro/visual/visual.h"

namespace intro {

namespace {

constexpr std::uint8_t bios_mode_13h = 0x13;
constexpr int slide_in_frames = 25;
constexpr int slide_in_rows_per_frame = 8;

void set_flash_grey(Program& p, std::uint8_t grey) {
  p.machine.out8(vga::dac_write_index_port, flash_colour);
  for (int component = 0; component < 3; ++component) p.machine.out8(vga::dac_data_port, grey);
}

void flash_frame(Program& p, std::uint8_t grey) {
  compose_frame(p);
  present_frame(p);
  // Written after the copy: each frame shows the grey of the step before.
  set_flash_grey(p, grey);
}

}  // namespace

void run_slide_in(Program& p) {
  std::uint8_t* screen = p.visual.VirtualScreen.data();
  for (int k = 0; k < slide_in_frames; ++k) {
    const int shown_rows = slide_in_rows_per_frame * k;
    // The panel's lowest rows hang from the top edge, as if lowered from above.
    for (int row = 0; row < shown_rows; ++row)
      std::memcpy(screen + screen_width * row, PanelImage.data() + panel_width * (panel_height - shown_rows + row),
                  panel_width);
    // The timer is not hooked yet: only the beam paces these frames.
    wait_for_retrace(p);
    copy_to_screen(p);
  }
}

void run_colour_flash(Program& p) {
  // Colour 22 starts as the ground colour, so the background is not seen yet.
  p.machine.out8(vga::dac_write_index_port, flash_colour);
  for (int component = 0; component < 3; ++component)
    p.machine.out8(vga::dac_data_port, PaletteData[static_cast<std::size_t>(component)]);
  for (int grey = 11; grey <= 47; grey += 2) flash_frame(p, static_cast<std::uint8_t>(grey));
  for (int grey = 49; grey >= 15; --grey) flash_frame(p, static_cast<std::uint8_t>(grey));
}

void run_visual_sequence(Program& p) {
  p.machine.bios_set_video_mode(bios_mode_13h);
  init_screen_tables(p);
  p.visual.VirtualScreen.fill(0);
  run_slide_in(p);
  start_playback(p);
  run_colour_flash(p);
  run_message(p);
  run_closing(p);
}

}  // namespace intro
