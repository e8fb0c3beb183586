// The visual sequence's operations: the whole sequence, frame composition and pacing,
// the opening, the message and the closing. Its data is in visual_state.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "intro/visual/visual_state.h"

namespace intro {

struct Program;

// The whole visual side of the intro: opening, message, closing; returns in text mode 3
// with the timer given back.
void run_visual_sequence(Program& p);

// Frames.
void init_screen_tables(Program& p);
void compose_frame(Program& p);
void present_frame(Program& p);
// Read port 0x3DA until bit 3 is clear, then until it is set.
void wait_for_retrace(Program& p);
// Copy the back buffer to the mode 13h frame buffer.
void copy_to_screen(Program& p);

// Opening.
void run_slide_in(Program& p);
void run_colour_flash(Program& p);

// Message.
void run_message(Program& p);
// One page from script position `position`; returns the position just past its 0x02.
std::size_t run_message_page(Program& p, std::size_t position);
// The same for any script: bytes past its end read as an end of page.
std::size_t run_message_page(Program& p, std::span<const std::uint8_t> script, std::size_t position);
void add_letter(Program& p, std::uint8_t glyph, std::uint16_t x, std::int16_t target_y);
bool step_letters(Program& p);
void draw_glyph(Program& p, std::uint8_t glyph, std::uint16_t x, std::int16_t y);
// The upper half of a 16.16 position: the whole row, two's complement.
constexpr std::int16_t whole_row(std::int32_t position_y) {
  return static_cast<std::int16_t>(static_cast<std::uint32_t>(position_y) >> 16);
}

// Closing.
void run_closing(Program& p);
void run_music_fade(Program& p);
void run_slide_out(Program& p);

}  // namespace intro
