// The wide text screen and its smooth scroll: rows of 320 cells holding the 160-cell
// picture, panned to and fro pixel by pixel, one position per vertical retrace, until
// the keyboard's last code is the press of Esc.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace adscroll {

inline constexpr std::int16_t rightmost_scroll_position = 1080;  // the picture's last 60 cells and 19 blank ones
inline constexpr std::size_t text_row_bytes = 640;               // 320 cells while scrolling
inline constexpr std::size_t picture_row_bytes = 320;            // 160 cells
inline constexpr std::size_t picture_rows = 25;
inline constexpr std::size_t picture_first_byte = 42;            // the picture starts at cell 21 of each row

struct ScrollState {
  std::int16_t scroll_position = 0;  // the screen's left edge, in pixels into the 320-cell rows
  std::int16_t scroll_step = 4;      // pixels per frame; only its sign ever changes
};

// One frame's move. At either end the direction turns and the step is taken again the
// other way, so each end position is shown on two frames and 0 is never shown.
void advance_scroll(ScrollState& state);

// Mode 3 with the cursor hidden and 320-cell rows.
void set_up_wide_screen(platform::Machine machine);

// The picture into text memory, row r at byte r x 640 + 42.
void copy_picture(platform::Machine machine);

// One frame at a position from 1 up: start address, the wait for the next retrace,
// preset row scan and panning.
void show_position(platform::Machine machine, std::int16_t scroll_position);

// Scrolls until a frame's one look at the keyboard port finds the Esc press code.
void scroll_until_escape(platform::Machine machine);

}  // namespace adscroll
