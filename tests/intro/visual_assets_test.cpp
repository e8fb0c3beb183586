// The rules every version of the four images must keep, whatever their pictures: the
// fixed palette entries, which colour indices each picture may use, and which font
// slots must hold a picture. Replacement artwork is checked by these as it lands.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "intro/assets/assets.h"
#include "intro/visual/visual.h"

namespace {

std::set<std::uint8_t> indices_in(std::span<const std::uint8_t> pixels) {
  return std::set<std::uint8_t>(pixels.begin(), pixels.end());
}

bool subset(const std::set<std::uint8_t>& used, const std::set<std::uint8_t>& allowed) {
  return std::includes(allowed.begin(), allowed.end(), used.begin(), used.end());
}

TEST(ImageAssets, PaletteHasItsFixedEntriesAndSixBitValues) {
  const auto& pal = intro::PaletteData;
  EXPECT_TRUE(std::all_of(pal.begin(), pal.end(), [](std::uint8_t v) { return v <= 63; }));
  for (std::size_t c = 0; c < 3; ++c) {
    EXPECT_EQ(pal[c], 11) << "entry 0: the ground colour the flash starts from";
    EXPECT_EQ(pal[22 * 3 + c], 14) << "entry 22: the background's figure colour";
  }
  for (std::size_t i = 23 * 3; i < pal.size(); ++i) EXPECT_EQ(pal[i], 63) << "entry " << i / 3;
}

// The glyphs are drawn through the mask made with the font: it must keep the screen's
// byte exactly where the glyph's is 0, and nowhere else.
TEST(ImageAssets, TheFontsKeepMaskMarksExactlyItsTransparentBytes) {
  for (std::size_t i = 0; i < intro::FontGlyphs.size(); ++i)
    ASSERT_EQ(intro::FontGlyphKeep[i], intro::FontGlyphs[i] == 0 ? 0xFF : 0x00) << "font byte " << i;
}

TEST(ImageAssets, EachPictureUsesOnlyItsOwnColourIndices) {
  std::set<std::uint8_t> panel_colours = {2, 3, 5};
  for (std::uint8_t c = 8; c <= 18; ++c) panel_colours.insert(c);
  EXPECT_TRUE(subset(indices_in(intro::PanelImage), panel_colours)) << "the panel is opaque and never uses 0";
  EXPECT_TRUE(subset(indices_in(intro::FontGlyphs), {0, 1, 2, 3, 4, 5, 6}));
  const auto background = indices_in(intro::BackgroundImage);
  EXPECT_EQ(background, (std::set<std::uint8_t>{0, 22})) << "ground and figure, so the flash reveals it";
}

// Every slot the message draws holds a picture; "_" is empty and never drawn.
TEST(ImageAssets, EveryGlyphTheMessageUsesHasAPictureAndUnderscoreIsEmpty) {
  const auto slot = [](std::uint8_t code) {
    return std::span<const std::uint8_t>(intro::FontGlyphs).subspan(static_cast<std::size_t>(code - 0x30) * 256, 256);
  };
  const auto empty = [](std::span<const std::uint8_t> s) {
    return std::all_of(s.begin(), s.end(), [](std::uint8_t b) { return b == 0; });
  };
  EXPECT_TRUE(empty(slot('_')));
  std::set<std::uint8_t> used;
  for (const std::uint8_t b : intro::MessageScript)
    if (b >= 0x30 && b != '_') used.insert(b);
  EXPECT_EQ(used.size(), 29u) << "A-Y but Q, V and X; 0 and 2; ? [ ] ^ and the apostrophe";
  for (const std::uint8_t code : used) EXPECT_FALSE(empty(slot(code))) << "glyph " << static_cast<char>(code);
}

}  // namespace
