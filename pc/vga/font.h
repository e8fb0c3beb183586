// The VGA ROM's 8 x 16 character set in code page 437 order: 16 bytes a glyph, one per
// scan line, bit 7 the leftmost dot. The table is generated at build time from the
// console font the system ships (tools/font).
#pragma once

#include <array>
#include <cstdint>

namespace pc::vga {

inline constexpr std::size_t glyph_count = 256;
inline constexpr std::size_t glyph_height = 16;

extern const std::array<std::uint8_t, glyph_count * glyph_height> font_8x16;

}  // namespace pc::vga
