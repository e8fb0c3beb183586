// Stand-in artwork until the converted pictures arrive: simple but legible images that
// keep every size and colour-index rule the visual sequence relies on. The palette
// fixes entries 0 (grey 11, the ground), 22 (grey 14, the background's figure) and
// 23-255 (white, unused); the panel is a framed plate in colours 2, 3, 5 and 8-18; the
// font is blocky capitals in colours 1-6 on transparent 0; the background is a ring of
// diagonal stripes in colours 0 and 22 only.
#include <array>
#include <cstddef>
#include <cstdint>

#include "intro/assets/assets.h"

namespace intro {

namespace {

// A 5 x 7 dot pattern per character 0x30-0x60; '.' is empty, anything else a dot.
// "[", "]" and "^" are small pictures of their own: a wink, a heart and a star.
constexpr const char* dot_font[49][7] = {
    {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."},  // 0
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."},  // 1
    {".###.", "#...#", "....#", "..##.", ".#...", "#....", "#####"},  // 2
    {"####.", "....#", "....#", ".###.", "....#", "....#", "####."},  // 3
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},  // 4
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},  // 5
    {".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."},  // 6
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."},  // 7
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."},  // 8
    {".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."},  // 9
    {".....", "..#..", "..#..", ".....", "..#..", "..#..", "....."},  // :
    {".....", "..#..", "..#..", ".....", "..#..", "..#..", ".#..."},  // ;
    {"...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#."},  // <
    {".....", ".....", "#####", ".....", "#####", ".....", "....."},  // =
    {".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."},  // >
    {".###.", "#...#", "....#", "..##.", "..#..", ".....", "..#.."},  // ?
    {".###.", "#...#", "#.###", "#.#.#", "#.###", "#....", ".###."},  // @
    {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // A
    {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."},  // B
    {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."},  // C
    {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."},  // D
    {"#####", "#....", "#....", "####.", "#....", "#....", "#####"},  // E
    {"#####", "#....", "#....", "####.", "#....", "#....", "#...."},  // F
    {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"},  // G
    {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // H
    {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."},  // I
    {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."},  // J
    {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"},  // K
    {"#....", "#....", "#....", "#....", "#....", "#....", "#####"},  // L
    {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"},  // M
    {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"},  // N
    {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // O
    {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."},  // P
    {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"},  // Q
    {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"},  // R
    {".####", "#....", "#....", ".###.", "....#", "....#", "####."},  // S
    {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."},  // T
    {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // U
    {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."},  // V
    {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."},  // W
    {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"},  // X
    {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."},  // Y
    {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"},  // Z
    {".###.", "#...#", "##.##", "#...#", "#.#.#", "##.##", ".###."},  // [ : a wink
    {"#....", "#....", ".#...", "..#..", "...#.", "....#", "....#"},  // backslash
    {".....", ".#.#.", "#####", "#####", ".###.", "..#..", "....."},  // ] : a heart
    {"..#..", "#.#.#", ".###.", "#####", ".###.", "#.#.#", "..#.."},  // ^ : a star
    {".....", ".....", ".....", ".....", ".....", ".....", "....."},  // _ : never drawn
    {"..##.", "..##.", "..#..", ".#...", ".....", ".....", "....."},  // ` : the apostrophe
};

constexpr std::array<std::uint8_t, 768> make_palette() {
  std::array<std::uint8_t, 768> rgb{};
  const auto set = [&rgb](std::size_t entry, int r, int g, int b) {
    rgb[entry * 3] = static_cast<std::uint8_t>(r);
    rgb[entry * 3 + 1] = static_cast<std::uint8_t>(g);
    rgb[entry * 3 + 2] = static_cast<std::uint8_t>(b);
  };
  set(0, 11, 11, 11);
  // Font: a shadow and five shades from deep orange to pale yellow.
  set(1, 4, 2, 0);
  set(2, 40, 12, 0);
  set(3, 50, 22, 0);
  set(4, 58, 34, 4);
  set(5, 63, 46, 12);
  set(6, 63, 58, 30);
  set(7, 0, 0, 0);
  // Panel: eleven blues from dark to light.
  for (int i = 0; i <= 10; ++i) set(static_cast<std::size_t>(8 + i), 2 + 2 * i, 4 + 3 * i, 16 + 4 * i);
  for (std::size_t entry = 19; entry <= 21; ++entry) set(entry, 0, 0, 0);
  set(22, 14, 14, 14);
  for (std::size_t entry = 23; entry < 256; ++entry) set(entry, 63, 63, 63);
  return rgb;
}

constexpr bool dot(std::size_t slot, int row, int column) { return dot_font[slot][row][column] != '.'; }

constexpr std::array<std::uint8_t, 20000> make_panel() {
  constexpr int w = 100;
  constexpr int h = 200;
  std::array<std::uint8_t, 20000> px{};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int horizontal = x < w - 1 - x ? x : w - 1 - x;
      const int vertical = y < h - 1 - y ? y : h - 1 - y;
      const int d = horizontal < vertical ? horizontal : vertical;  // distance to the edge
      std::uint8_t c = 0;
      if (d < 2) {
        c = 2;
      } else if (d < 4) {
        c = 17;
      } else if (d < 5) {
        c = 3;
      } else {
        c = static_cast<std::uint8_t>(8 + (y * 10) / (h - 1));  // a vertical gradient
      }
      px[static_cast<std::size_t>(y * w + x)] = c;
    }
  }
  // "MOLK" and "20" in dots of 3 x 3 pixels, colour 5 with a colour 18 highlight.
  const auto stamp = [&px](char ch, int left, int top) {
    const auto slot = static_cast<std::size_t>(ch - '0');
    for (int row = 0; row < 7; ++row)
      for (int column = 0; column < 5; ++column)
        if (dot(slot, row, column))
          for (int dy = 0; dy < 3; ++dy)
            for (int dx = 0; dx < 3; ++dx)
              px[static_cast<std::size_t>((top + row * 3 + dy) * w + left + column * 3 + dx)] =
                  (dx == 0 || dy == 0) ? std::uint8_t{18} : std::uint8_t{5};
  };
  const char* word = "MOLK";
  for (int i = 0; i < 4; ++i) stamp(word[i], 11 + i * 20, 60);
  stamp('2', 31, 110);
  stamp('0', 51, 110);
  return px;
}

constexpr std::array<std::uint8_t, 12544> make_font() {
  std::array<std::uint8_t, 12544> px{};
  for (std::size_t slot = 0; slot < 49; ++slot) {
    std::uint8_t* cell = px.data() + slot * 256;
    for (int row = 0; row < 7; ++row) {
      for (int column = 0; column < 5; ++column) {
        if (!dot(slot, row, column)) continue;
        // Each dot is 2 x 2 pixels, shaded by height, with a shadow one pixel down-right.
        const auto shade = static_cast<std::uint8_t>(6 - (row * 5) / 7);
        for (int dy = 0; dy < 2; ++dy) {
          for (int dx = 0; dx < 2; ++dx) {
            const int y = 1 + row * 2 + dy;
            const int x = 3 + column * 2 + dx;
            cell[y * 16 + x] = shade;
            std::uint8_t& shadow = cell[(y + 1) * 16 + x + 1];
            if (shadow == 0) shadow = 1;
          }
        }
      }
    }
  }
  return px;
}

constexpr std::array<std::uint8_t, 65536> make_background() {
  std::array<std::uint8_t, 65536> px{};
  for (std::size_t i = 0; i < px.size(); ++i) {
    // Stripes along the diagonal, a broad one and a thin one per period. The period 20
    // divides both the row length 320 and 256 + 204, the column and row where the ring
    // closes, so the pattern runs on across the wrap with at most a one-pixel step.
    const std::size_t phase = (i % 320 + i / 320) % 20;
    px[i] = (phase < 5 || phase == 11) ? std::uint8_t{22} : std::uint8_t{0};
  }
  return px;
}

}  // namespace

const std::array<std::uint8_t, 768> PaletteData = make_palette();
const std::array<std::uint8_t, 20000> PanelImage = make_panel();
const std::array<std::uint8_t, 12544> FontGlyphs = make_font();
const std::array<std::uint8_t, 65536> BackgroundImage = make_background();

}  // namespace intro
