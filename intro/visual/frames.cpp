// The back buffer and its presentation: the standard frame of panel and scrolling
// background, and the pacing that ties shown frames to the timer interrupt and the
// vertical retrace.
#include <algorithm>
#include <cstring>

#include "intro/assets/assets.h"
#include "intro/program.h"
#include "intro/runstate/shared_access.h"
#include "intro/visual/vga_registers.h"
#include "intro/visual/visual.h"

namespace intro {

namespace {

// A frame may go out once the count has passed the mark; the mark is set this far
// above the count that released the previous frame, so frames are at least three
// interrupts apart.
constexpr std::uint32_t frame_tick_spacing = 2;

}  // namespace

void init_screen_tables(Program& p) {
  for (int y = 0; y < screen_height; ++y)
    p.visual.RowTable[static_cast<std::size_t>(y)] = static_cast<std::uint16_t>(screen_width * y);
  p.machine.out8(vga::dac_write_index_port, 0);
  for (const std::uint8_t component : PaletteData) p.machine.out8(vga::dac_data_port, component);
}

void compose_frame(Program& p) {
  VisualState& v = p.visual;
  std::uint8_t* screen = v.VirtualScreen.data();
  const std::uint8_t* ring = BackgroundImage.data();
  constexpr std::size_t background_width = screen_width - panel_width;
  for (int y = 0; y < screen_height; ++y) {
    std::uint8_t* row = screen + screen_width * y;
    // Whole rows, as string moves on a 386: a move per byte or word in a loop costs
    // several instructions where rep movsd costs one step per doubleword.
    std::memcpy(row, PanelImage.data() + panel_width * y, panel_width);
    // The ring wraps inside a row at most once: 220 bytes against 65536.
    const std::size_t start = static_cast<std::uint16_t>(v.ScrollOffset + screen_width * y + panel_width);
    const std::size_t first = std::min(background_width, BackgroundImage.size() - start);
    std::memcpy(row + panel_width, ring + start, first);
    if (first < background_width) std::memcpy(row + panel_width + first, ring, background_width - first);
  }
  v.ScrollOffset = static_cast<std::uint16_t>(v.ScrollOffset - scroll_step);
}

void wait_for_retrace(Program& p) {
  // Both loops read a port, so every pass is a safe point: the timer interrupt runs
  // and the machine skips the clock to the beam's next edge.
  while ((p.machine.in8(vga::input_status_port) & vga::status_vertical_retrace) != 0) {
  }
  while ((p.machine.in8(vga::input_status_port) & vga::status_vertical_retrace) == 0) {
  }
}

void copy_to_screen(Program& p) {
  p.machine.copy_to_video_memory(vga::frame_buffer_segment, 0,
                                 std::span(p.visual.VirtualScreen).first(screen_bytes));
}

void present_frame(Program& p) {
  // Each read is one indivisible access of all 32 bits, and a safe point. "Above the
  // mark" is judged on the difference, so the wait still ends when the count wraps
  // past 0xFFFFFFFF: a plain comparison with a mark of 0xFFFFFFFF would never end.
  std::uint32_t count = read_tick_counter(p);
  while (static_cast<std::int32_t>(count - p.visual.FrameTickMark) <= 0) count = read_tick_counter(p);
  p.visual.FrameTickMark = count + frame_tick_spacing;
  wait_for_retrace(p);
  copy_to_screen(p);
}

}  // namespace intro
