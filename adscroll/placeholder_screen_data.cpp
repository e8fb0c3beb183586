// Stand-in screen data until the converted art arrives: a framed picture of text and
// shading, the instruction line in row 1, cells 70 to 91, and a signature. It keeps the
// attribute rules the real art follows: background 0, no blink, only the listed
// foregrounds, most cells bright white. Replace this file, not the program, with the art.
#include <cstddef>
#include <string_view>

#include "adscroll/screen_data.h"

namespace adscroll {

namespace {

constexpr std::size_t columns = 160;
constexpr std::size_t rows = 25;

// Foregrounds on black.
constexpr std::uint8_t cyan = 0x03;
constexpr std::uint8_t red = 0x04;
constexpr std::uint8_t magenta = 0x05;
constexpr std::uint8_t grey = 0x07;
constexpr std::uint8_t dark_grey = 0x08;
constexpr std::uint8_t light_cyan = 0x0B;
constexpr std::uint8_t light_red = 0x0C;
constexpr std::uint8_t light_magenta = 0x0D;
constexpr std::uint8_t yellow = 0x0E;
constexpr std::uint8_t white = 0x0F;

// Code page 437 box and shade characters.
constexpr std::uint8_t box_top_left = 0xC9;
constexpr std::uint8_t box_top_right = 0xBB;
constexpr std::uint8_t box_bottom_left = 0xC8;
constexpr std::uint8_t box_bottom_right = 0xBC;
constexpr std::uint8_t box_horizontal = 0xCD;
constexpr std::uint8_t box_vertical = 0xBA;
constexpr std::uint8_t shade_light = 0xB0;
constexpr std::uint8_t shade_medium = 0xB1;
constexpr std::uint8_t shade_dark = 0xB2;
constexpr std::uint8_t full_block = 0xDB;

constexpr void put(ScreenData& d, std::size_t row, std::size_t cell, std::uint8_t character, std::uint8_t attribute) {
  // Reached only while the data is built at compile time: a cell off the picture stops the build.
  if (row >= rows || cell >= columns) throw "cell outside the picture";
  const std::size_t at = (row * columns + cell) * 2;
  d.WidePicture[at] = character;
  d.WidePicture[at + 1] = attribute;
}

constexpr void text(ScreenData& d, std::size_t row, std::size_t cell, std::string_view s, std::uint8_t attribute) {
  for (std::size_t i = 0; i < s.size(); ++i) put(d, row, cell + i, static_cast<std::uint8_t>(s[i]), attribute);
}

constexpr void frame(ScreenData& d) {
  for (std::size_t c = 1; c + 1 < columns; ++c) {
    put(d, 0, c, box_horizontal, cyan);
    put(d, rows - 1, c, box_horizontal, cyan);
  }
  for (std::size_t r = 1; r + 1 < rows; ++r) {
    put(d, r, 0, box_vertical, cyan);
    put(d, r, columns - 1, box_vertical, cyan);
  }
  put(d, 0, 0, box_top_left, light_cyan);
  put(d, 0, columns - 1, box_top_right, light_cyan);
  put(d, rows - 1, 0, box_bottom_left, light_cyan);
  put(d, rows - 1, columns - 1, box_bottom_right, light_cyan);
}

constexpr void shading_band(ScreenData& d, std::size_t row) {
  constexpr std::uint8_t ramp[] = {shade_light, shade_medium, shade_dark, full_block, shade_dark, shade_medium};
  constexpr std::uint8_t colours[] = {dark_grey, dark_grey, grey, grey, grey, dark_grey};
  for (std::size_t c = 2; c + 2 < columns; ++c) put(d, row, c, ramp[c % 6], colours[c % 6]);
}

constexpr std::array<std::uint8_t, 44> signature(std::string_view first, std::string_view second,
                                                 std::string_view third) {
  std::array<std::uint8_t, 44> line{};
  if (first.size() + second.size() + third.size() != line.size() / 2) throw "the signature is 22 cells";
  std::size_t cell = 0;
  for (const auto& [part, attribute] : {std::pair{first, light_cyan}, std::pair{second, cyan}, std::pair{third, white}})
    for (char ch : part) {
      line[2 * cell] = static_cast<std::uint8_t>(ch);
      line[2 * cell + 1] = attribute;
      ++cell;
    }
  return line;
}

constexpr ScreenData placeholder() {
  ScreenData d{};
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < columns; ++c) put(d, r, c, ' ', white);
  frame(d);
  text(d, 1, 70, "press [ESC] to exit...", yellow);

  text(d, 4, 30, "M  O  L  K     2  0", light_red);
  text(d, 4, 110, "M  O  L  K     2  0", light_magenta);
  text(d, 7, 6, "An intro for the Gravis UltraSound,", white);
  text(d, 8, 6, "with its own tune in Scream Tracker 3.", white);
  text(d, 10, 6, "Plug in the card, set ULTRASND", white);
  text(d, 11, 6, "and turn up the speakers.", white);
  text(d, 7, 86, "This screen is twice as wide as yours.", white);
  text(d, 8, 86, "It pans pixel by pixel, to and fro.", white);
  text(d, 10, 86, "No VGA? No show.", red);
  text(d, 11, 86, "Greetings to everyone on the board!", magenta);
  text(d, 14, 50, "*  *  *   coming soon to a BBS near you   *  *  *", light_cyan);
  shading_band(d, 18);
  shading_band(d, 20);

  d.SignatureLine = signature("MOLK20", " - ", "see you soon!");
  return d;
}

}  // namespace

constinit const ScreenData screen_data = placeholder();

}  // namespace adscroll
