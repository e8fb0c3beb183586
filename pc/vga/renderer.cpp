#include "pc/vga/renderer.h"

#include <bit>
#include <cstring>

#include "pc/vga/font.h"

namespace pc::vga {

namespace {

constexpr std::uint32_t cell_dots = 9;
constexpr std::uint32_t max_columns = 80;
constexpr std::uint32_t text_cells = 16 * 1024;  // 32 KB of character/attribute pairs
constexpr std::uint32_t graphics_bytes = 64 * 1024;
constexpr std::uint32_t mode13_width = 320;
constexpr std::uint8_t line_graphics_first = 0xC0;
constexpr std::uint8_t line_graphics_last = 0xDF;

inline std::uint32_t word_of(const std::array<std::uint8_t, 3>& c) {
  return c[0] | static_cast<std::uint32_t>(c[1]) << 8 | static_cast<std::uint32_t>(c[2]) << 16;
}

// A dot as a whole word: its three bytes and one more, which the next dot's store
// overwrites. Only where a next dot follows in the cell.
inline void put_word(std::uint8_t* at, std::uint32_t word) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &word, 4);
  } else {
    for (std::size_t b = 0; b < 3; ++b) at[b] = static_cast<std::uint8_t>(word >> (b * 8));
  }
}

inline void put(std::uint8_t* at, std::uint32_t word) {
  for (std::size_t b = 0; b < 3; ++b) at[b] = static_cast<std::uint8_t>(word >> (b * 8));
}

}  // namespace

void render_text_line(const Scanout& s, std::uint32_t line, std::span<const std::uint8_t> text_memory,
                      std::uint8_t* rgb) {
  const std::uint32_t visible_dots = s.columns * cell_dots;
  if (!s.picture_on) {
    std::memset(rgb, 0, visible_dots * 3);
    return;
  }
  const std::uint32_t scan = line + s.preset_row;
  const std::uint32_t lines_per_row = s.lines_per_row ? s.lines_per_row : 1;
  const std::uint32_t text_row = scan / lines_per_row;
  const std::uint32_t glyph_line = scan % lines_per_row;
  const std::uint32_t shift = text_pan_dots(s.panning);
  // Dots shifted in from the right belong to the next cell, so a panned line fetches one more.
  const std::uint32_t cells = s.columns + (shift ? 1 : 0);
  const std::uint32_t row_cell = s.start_address + s.byte_pan + text_row * 2u * s.offset;

  // A panned line is drawn into a scratch line, then cut; otherwise straight out.
  std::uint8_t scratch[(max_columns + 1) * cell_dots * 3];
  std::uint8_t* out = shift ? scratch : rgb;
  const bool cursor_line = s.cursor_enabled && s.cursor_phase_on && s.cursor_start <= s.cursor_end &&
                           glyph_line >= s.cursor_start && glyph_line <= s.cursor_end;
  for (std::uint32_t c = 0; c < cells; ++c) {
    const std::uint32_t cell = (row_cell + c) % text_cells;
    const std::uint8_t code = text_memory[cell * 2];
    const std::uint8_t attr = text_memory[cell * 2 + 1];
    const std::uint8_t fg_index = attr & 0x0F;
    const std::uint8_t bg_index = s.blink_enabled ? (attr >> 4) & 0x07 : attr >> 4;
    std::uint32_t bits = glyph_line < glyph_height ? font_8x16[code * glyph_height + glyph_line] : 0u;
    if (s.blink_enabled && (attr & 0x80) && !s.blink_phase_on) bits = 0;
    // Eight dots, then the ninth: a copy of the eighth for the box-drawing codes.
    bits <<= 1;
    if (s.line_graphics && code >= line_graphics_first && code <= line_graphics_last) bits |= (bits >> 1) & 1u;
    if (cursor_line && cell == s.cursor_location) bits = 0x1FF;
    const std::uint32_t fg = word_of(s.text_colours[fg_index]);
    const std::uint32_t bg = word_of(s.text_colours[bg_index]);
    std::uint8_t* at = out + c * cell_dots * 3;
    // The first eight dots a word each, the ninth its three bytes: nothing past the cell.
    for (std::uint32_t d = 0; d + 1 < cell_dots; ++d) put_word(at + d * 3, (bits >> (8 - d)) & 1u ? fg : bg);
    put(at + (cell_dots - 1) * 3, bits & 1u ? fg : bg);
  }
  if (shift) std::memcpy(rgb, scratch + shift * 3, visible_dots * 3);
}

void render_graphics_row(const Scanout& s, std::uint32_t row, std::span<const std::uint8_t> graphics_memory,
                         std::uint8_t* indices, std::uint8_t* rgb) {
  if (!s.picture_on) {
    std::memset(indices, 0, mode13_width);
    std::memset(rgb, 0, mode13_width * 3);
    return;
  }
  // Each row is scanned twice; the preset row scan moves the picture up by scan lines.
  const std::uint32_t lines_per_row = s.lines_per_row ? s.lines_per_row : 1;
  const std::uint32_t source_row = (row * 2 + s.preset_row) / lines_per_row;
  // Chain-4 addressing: the start address and the offset count 4-byte groups.
  const std::uint32_t base = (s.start_address + s.byte_pan) * 4u + source_row * s.offset * 8u + (s.panning & 7u) / 2u;
  const std::uint8_t mask = s.pel_mask;
  if (base + mode13_width <= graphics_bytes) {
    const std::uint8_t* src = graphics_memory.data() + base;
    for (std::uint32_t x = 0; x < mode13_width; ++x) indices[x] = src[x] & mask;
  } else {
    for (std::uint32_t x = 0; x < mode13_width; ++x) indices[x] = graphics_memory[(base + x) % graphics_bytes] & mask;
  }
  // Four pixels are three words: each word the rest of one pixel and the start of the
  // next, stored whole rather than a byte at a time.
  static_assert(mode13_width % 4 == 0);
  const std::uint32_t* words = s.rgb8_words;
  for (std::uint32_t x = 0; x < mode13_width; x += 4, rgb += 12) {
    const std::uint32_t p0 = words[indices[x]], p1 = words[indices[x + 1]];
    const std::uint32_t p2 = words[indices[x + 2]], p3 = words[indices[x + 3]];
    const std::uint32_t w[3] = {p0 | p1 << 24, p1 >> 8 | p2 << 16, p2 >> 16 | p3 << 8};
    for (std::size_t i = 0; i < 3; ++i) {
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(rgb + i * 4, &w[i], 4);
      } else {
        for (std::size_t b = 0; b < 4; ++b) rgb[i * 4 + b] = static_cast<std::uint8_t>(w[i] >> (b * 8));
      }
    }
  }
}

}  // namespace pc::vga
