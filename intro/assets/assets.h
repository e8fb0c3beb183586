// The four images the intro carries, in this order in its data: palette, logo panel,
// letter font and the scrolling background ring.
#pragma once

#include <array>
#include <cstdint>

namespace intro {

extern const std::array<std::uint8_t, 768> PaletteData;       // 256 x RGB, 6-bit
extern const std::array<std::uint8_t, 20000> PanelImage;      // 100 x 200, row-major
extern const std::array<std::uint8_t, 12544> FontGlyphs;      // 49 slots of 16 x 16
extern const std::array<std::uint8_t, 65536> BackgroundImage; // a ring of 320-byte rows

}  // namespace intro
