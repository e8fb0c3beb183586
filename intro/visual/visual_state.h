// The visual sequence's own data: the back buffer and its row table,
// the background's scroll position, the frame pacing mark, and the falling letters of
// the message. Everything here belongs to the main line; the only value it shares with
// the timer interrupt is read through the run-state accessors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace intro {

inline constexpr int screen_width = 320;
inline constexpr int screen_height = 200;
inline constexpr std::size_t screen_bytes = 64000;
inline constexpr int panel_width = 100;
inline constexpr int panel_height = 200;
inline constexpr int glyph_size = 16;
inline constexpr std::uint8_t first_glyph_code = 0x30;
inline constexpr std::uint8_t glyph_slot_count = 49;

// Colour 22 is the background's figure colour; the flash drives it through the DAC.
inline constexpr std::uint8_t flash_colour = 22;
// Each composed frame moves the background one row down and four pixels right.
inline constexpr std::uint16_t scroll_step = 324;

// Bytes of the message script with a meaning of their own; any other byte is a cell.
inline constexpr std::uint8_t script_end_of_line = 0x01;
inline constexpr std::uint8_t script_end_of_page = 0x02;
inline constexpr std::uint8_t script_end_of_message = 0x03;
inline constexpr std::size_t message_script_bytes = 286;
extern const std::array<std::uint8_t, message_script_bytes> MessageScript;

inline constexpr std::int16_t message_first_row = 4;
inline constexpr std::uint16_t message_first_column = 110;
inline constexpr int message_line_step = 16;
inline constexpr int message_cell_step = 16;

inline constexpr std::uint8_t letter_moving = 0x00;
inline constexpr std::uint8_t letter_at_rest = 0xFF;
// -64.0 in 16.16: letters start well above the top edge.
inline constexpr std::int32_t letter_start_position = -64 * 65536;

// One falling cell of the message.
struct LetterSprite {
  std::uint8_t glyph = 0;          // the script byte of the cell
  std::uint16_t x = 0;             // column of the left edge
  std::int16_t target_y = 0;       // row of the top edge at rest
  std::int32_t position_y = 0;     // 16.16 fixed point: upper half the whole row
  std::int32_t velocity = 0;       // 16.16 rows per frame
  std::uint8_t at_rest = letter_moving;
};

inline constexpr std::size_t letter_table_capacity = 292;

// The cells of the current page in the order added; appended and removed at the end.
struct LetterTable {
  std::array<LetterSprite, letter_table_capacity> records{};
  std::uint16_t count = 0;
};

struct VisualState {
  std::array<std::uint8_t, screen_bytes> VirtualScreen{};
  std::array<std::uint16_t, screen_height> RowTable{};
  std::uint16_t ScrollOffset = 0;   // window start inside the background ring
  std::uint32_t FrameTickMark = 0;  // TickCounter value the next frame must pass
  LetterTable letters;
};

}  // namespace intro
