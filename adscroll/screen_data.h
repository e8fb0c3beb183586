// The scroller's screen data: the wide picture, then the signature right after it.
#pragma once

#include <array>
#include <cstdint>

namespace adscroll {

struct ScreenData {
  std::array<std::uint8_t, 8000> WidePicture;  // 25 rows of 160 cells, character then attribute
  std::array<std::uint8_t, 44> SignatureLine;  // 22 cells
};
static_assert(sizeof(ScreenData) == 8044);

extern const ScreenData screen_data;

}  // namespace adscroll
