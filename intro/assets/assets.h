// The four images the intro carries, in this order in its data: palette, logo panel,
// letter font and the scrolling background ring; then a table made from the font.
#pragma once

#include <array>
#include <cstdint>

namespace intro {

extern const std::array<std::uint8_t, 768> PaletteData;       // 256 x RGB, 6-bit
extern const std::array<std::uint8_t, 20000> PanelImage;      // 100 x 200, row-major
extern const std::array<std::uint8_t, 12544> FontGlyphs;      // 49 slots of 16 x 16
extern const std::array<std::uint8_t, 65536> BackgroundImage; // a ring of 320-byte rows
// FontGlyphs' transparency: 0xFF where a glyph byte is 0 (the screen's byte stays), 0
// where it has a colour, so a glyph row goes onto the screen as whole words.
extern const std::array<std::uint8_t, 12544> FontGlyphKeep;

}  // namespace intro
