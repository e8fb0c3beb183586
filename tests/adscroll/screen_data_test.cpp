// The screen data's form, which any art put in its place must keep: the instruction line
// where the picture promises it, and attributes on black with no blink, from the allowed
// foregrounds only, most cells bright white.
#include "adscroll/screen_data.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <span>
#include <string>

namespace {

struct AttributeRule {
  const char* name;
  std::span<const std::uint8_t> cells;
  std::set<unsigned> foregrounds;
};

// Every attribute byte has background 0, blink clear and one of the allowed foregrounds.
TEST(ScreenData, AttributesKeepTheirRules) {
  const AttributeRule rules[] = {
      {"picture", adscroll::screen_data.WidePicture, {3, 4, 5, 7, 8, 11, 12, 13, 14, 15}},
      {"signature", adscroll::screen_data.SignatureLine, {3, 4, 5, 11, 12, 13, 15}},
  };
  for (const AttributeRule& rule : rules) {
    for (std::size_t cell = 0; cell < rule.cells.size() / 2; ++cell) {
      const std::uint8_t attribute = rule.cells[2 * cell + 1];
      EXPECT_EQ(attribute & 0xF0, 0) << rule.name << " cell " << cell;
      EXPECT_TRUE(rule.foregrounds.contains(attribute & 0x0F))
          << rule.name << " cell " << cell << " foreground " << (attribute & 0x0F);
    }
  }
}

TEST(ScreenData, MostPictureCellsAreBrightWhite) {
  std::size_t white = 0;
  const auto& picture = adscroll::screen_data.WidePicture;
  for (std::size_t cell = 0; cell < picture.size() / 2; ++cell) white += (picture[2 * cell + 1] & 0x0F) == 15;
  EXPECT_GT(white, picture.size() / 4);
}

TEST(ScreenData, RowOneHoldsTheInstructionInCells70To91) {
  std::string row_one;
  const auto& picture = adscroll::screen_data.WidePicture;
  for (std::size_t cell = 70; cell <= 91; ++cell) row_one += static_cast<char>(picture[(160 + cell) * 2]);
  EXPECT_EQ(row_one, "press [ESC] to exit...");
}

// The signature follows the picture directly, as it does in the program's data.
TEST(ScreenData, SignatureComesRightAfterThePicture) {
  EXPECT_EQ(offsetof(adscroll::ScreenData, SignatureLine), 8000u);
  EXPECT_EQ(sizeof(adscroll::ScreenData), 8044u);
}

}  // namespace
