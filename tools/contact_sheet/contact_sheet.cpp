// The contact sheet: every asset of both programs rendered to PNG, as the screen would
// show it, so a reviewer can judge the art at a glance without running anything. It reads
// the same sources as the build and checks them by the same rules on the way.
//
//   contact_sheet ASSETS_DIR FONT8x16.psf.gz OUT_DIR
#include <zlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/asset_converter/intro_assets.h"
#include "tools/asset_converter/png_io.h"
#include "tools/asset_converter/text_picture.h"
#include "tools/command_line/arguments.h"

namespace {

using assets::RgbImage;
using Rgb = std::array<std::uint8_t, 3>;

// Scales each 6-bit DAC level to 8 bits; the added 31 rounds to the nearest value instead of down,
// so 0 gives 0, 15 gives 61, 42 gives 170 and 63 gives exactly 255. Levels must stay at 63 or
// below: 64 would give 259 and wrap to 3 in the byte.
Rgb dac_to_rgb(const std::uint8_t* dac) {
  auto up = [](std::uint8_t v) { return static_cast<std::uint8_t>((v * 255 + 31) / 63); };
  return {up(dac[0]), up(dac[1]), up(dac[2])};
}

// The 16 text colours of mode 3: the attribute controller sends colour 6 to DAC 20 and
// 8 to 15 to DAC 56 to 63, whose default values are these.
constexpr std::array<Rgb, 16> text_colours_dac = {{{0, 0, 0},
                                                   {0, 0, 42},
                                                   {0, 42, 0},
                                                   {0, 42, 42},
                                                   {42, 0, 0},
                                                   {42, 0, 42},
                                                   {42, 21, 0},
                                                   {42, 42, 42},
                                                   {21, 21, 21},
                                                   {21, 21, 63},
                                                   {21, 63, 21},
                                                   {21, 63, 63},
                                                   {63, 21, 21},
                                                   {63, 21, 63},
                                                   {63, 63, 21},
                                                   {63, 63, 63}}};

// The mask keeps the lookup inside the 16 entries whatever index comes in.
Rgb text_colour(int index) { return dac_to_rgb(text_colours_dac[static_cast<std::size_t>(index & 15)].data()); }

// The VGA's 8 x 16 text font from a PSF1 file (glyphs in code page 437 order).
struct TextFont {
  std::vector<std::uint8_t> glyphs;  // 256 x 16 rows
  bool pixel(std::uint8_t code, int x, int y) const {
    // Column 8 is not in the font data. Codes 0xC0 to 0xDF repeat column 7 there, so horizontal
    // line-drawing strokes meet the next cell; other codes leave it blank. The inner call passes
    // 7, so the recursion ends after one step.
    if (x == 8) return code >= 0xC0 && code <= 0xDF && pixel(code, 7, y);  // the 9th column
    // The top bit is the leftmost pixel: x 0 shifts by 7, x 7 by 0. Nothing checks y, so callers
    // must keep it within 0 to 15.
    return (glyphs[code * 16u + static_cast<unsigned>(y)] >> (7 - x)) & 1;
  }
};

// Unpacks the whole file into memory, then keeps the glyph rows alone. zlib passes data without a
// gzip header through unchanged, so an uncompressed PSF1 file loads as well.
TextFont read_psf(const std::filesystem::path& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) throw assets::AssetError(path.string() + ": cannot open the font");
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 4096> chunk{};
  int n = 0;
  while ((n = gzread(f, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0) {
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
  }
  gzclose(f);
  // The length test comes first because the tests after it index the header. 4 header bytes and
  // 256 glyphs of 16 rows need at least 4100 bytes; byte 3 is the glyph height.
  if (bytes.size() < 4 + 256 * 16 || bytes[0] != 0x36 || bytes[1] != 0x04 || bytes[3] != 16) {
    throw assets::AssetError(path.string() + ": not an 8 x 16 PSF1 font");
  }
  TextFont font;
  // Data after the first 256 glyphs, such as a Unicode table, is dropped.
  font.glyphs.assign(bytes.begin() + 4, bytes.begin() + 4 + 256 * 16);
  return font;
}

// Needs no bounds checks of its own, since set ignores pixels outside the image.
void fill(RgbImage& img, int left, int top, int w, int h, Rgb c) {
  for (int y = top; y < top + h; ++y) {
    for (int x = left; x < left + w; ++x) img.set(x, y, c);
  }
}

// Enlarges by repeating source pixels: at scale 2, destination columns 4 and 5 both read source
// column 2. Parts that fall outside dst are cut off without an error. The scale must be at least
// 1, as it is also the divisor.
void blit(RgbImage& dst, const RgbImage& src, int left, int top, int scale = 1) {
  for (int y = 0; y < src.height * scale; ++y) {
    for (int x = 0; x < src.width * scale; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y / scale) * static_cast<std::size_t>(src.width) +
                              static_cast<std::size_t>(x / scale)) *
                             3;
      dst.set(left + x, top + y, {src.rgb[at], src.rgb[at + 1], src.rgb[at + 2]});
    }
  }
}

struct Colours {
  std::array<Rgb, 256> entry{};
  Colours(const assets::IntroAssets& a, bool flashed) {
    for (std::size_t i = 0; i < 256; ++i) entry[i] = dac_to_rgb(&a.palette[i * 3]);
    // After the opening flash colour 22 stays at grey 15 for the rest of the sequence.
    if (flashed) {
      const std::uint8_t grey[3] = {15, 15, 15};
      entry[22] = dac_to_rgb(grey);
    }
  }
};

// The caller must supply at least w * h readable bytes; the pointer carries no length to check
// against.
RgbImage indexed(const std::uint8_t* pixels, int w, int h, const Colours& c) {
  RgbImage img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) img.set(x, y, c.entry[pixels[y * w + x]]);
  }
  return img;
}

// Glyph drawing as the message does it: index 0 leaves the screen as it is.
void draw_glyph(std::vector<std::uint8_t>& screen, const assets::IntroAssets& a, std::uint8_t code, int x, int y) {
  // This test must precede the slot calculation: a space is 0x20, below the font's first code
  // 0x30, and would give a negative slot. Other characters have to lie within 0x30 to 0x60.
  if (code == '_' || code == ' ') return;
  const std::size_t slot = static_cast<std::size_t>(code - 0x30);
  for (int gy = 0; gy < 16; ++gy) {
    // Rows are clipped, columns are not: a glyph beyond x 319 would continue at the left of the
    // next row. The longest lines used here have 13 cells and end at 110 + 13 * 16 = 318.
    if (y + gy < 0 || y + gy >= 200) continue;
    for (int gx = 0; gx < 16; ++gx) {
      const std::uint8_t v = a.font[slot * 256 + static_cast<std::size_t>(gy * 16 + gx)];
      if (v != 0) screen[static_cast<std::size_t>((y + gy) * 320 + x + gx)] = v;
    }
  }
}

// A frame as the intro composes it: the panel, the ring from `scroll_offset`, and one
// page of the message with every letter at rest.
std::vector<std::uint8_t> compose(const assets::IntroAssets& a, std::uint16_t scroll_offset,
                                  const std::vector<std::string>& page) {
  std::vector<std::uint8_t> screen(64000);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // The cast to 16 bits makes the ring wrap: from offset 40000 the last pixel is 40000 + 63999
      // = 103999, which reads byte 38463. x counts from the screen's left edge, so the panel hides
      // the first 100 columns of the ring's picture and does not push it right.
      screen[static_cast<std::size_t>(y * 320 + x)] =
          x < 100 ? a.panel[static_cast<std::size_t>(y * 100 + x)]
                  : a.background[static_cast<std::uint16_t>(scroll_offset + 320 * y + x)];
    }
  }
  // Letters go on last, since their transparent pixels must show the picture already there. An
  // empty string still takes up its 16-pixel line.
  for (std::size_t line = 0; line < page.size(); ++line) {
    for (std::size_t cell = 0; cell < page[line].size(); ++cell) {
      draw_glyph(screen, a, static_cast<std::uint8_t>(page[line][cell]), 110 + 16 * static_cast<int>(cell),
                 4 + 16 * static_cast<int>(line));
    }
  }
  return screen;
}

RgbImage text_screen(const assets::TextCells& cells, const TextFont& font) {
  RgbImage img(cells.columns * 9, cells.rows * 16);
  for (int row = 0; row < cells.rows; ++row) {
    for (int col = 0; col < cells.columns; ++col) {
      const std::uint8_t code = cells.character(col, row);
      const std::uint8_t attribute = cells.attribute(col, row);
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 9; ++x) {
          // The low four bits pick the foreground and bits 4 to 6 the background, so 0x1F is
          // colour 15 on colour 1. Bit 7, blinking in the default text mode, is ignored.
          img.set(col * 9 + x, row * 16 + y,
                  text_colour(font.pixel(code, x, y) ? attribute & 0x0F : (attribute >> 4) & 0x07));
        }
      }
    }
  }
  return img;
}

// Entry numbers drawn with the intro's own digits at half size.
void label(RgbImage& img, const assets::IntroAssets& a, int number, int left, int top, Rgb ink) {
  const std::string digits = std::to_string(number);
  for (std::size_t k = 0; k < digits.size(); ++k) {
    // The font begins at code 0x30, the digit 0, so a digit's value is its slot.
    const std::size_t slot = static_cast<std::size_t>(digits[k] - '0');
    // Takes every second row and column, which turns a 16 x 16 glyph into 8 x 8; this is why
    // digits advance by 8.
    for (int y = 0; y < 16; y += 2) {
      for (int x = 0; x < 16; x += 2) {
        if (a.font[slot * 256 + static_cast<std::size_t>(y * 16 + x)] != 0) {
          img.set(left + static_cast<int>(k) * 8 + x / 2, top + y / 2, ink);
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* usage = "usage: contact_sheet ASSETS_DIR FONT8x16.psf.gz OUT_DIR\n";
  // Options are handled before the argument count, so that --help alone prints the usage and ends
  // with 0, not 2.
  if (const auto end = command_line::refuse_options(argc, argv, "contact_sheet", usage)) return *end;
  if (argc != 4) {
    std::fputs(usage, stderr);
    return 2;
  }
  try {
    const std::filesystem::path dir = argv[1];
    const std::filesystem::path out = argv[3];
    std::filesystem::create_directories(out);
    // The paths fill the struct by position: palette, panel, font, background. They share one
    // type, so a swapped pair would still compile.
    const assets::IntroAssets a = assets::convert_intro_assets(
        {dir / "palette.txt", dir / "panel.png", dir / "font.png", dir / "background.png"});
    const assets::ScreenCells screen =
        assets::convert_screen_data({dir / "wide_picture.txt", dir / "wide_picture_colours.txt", dir / "signature.txt",
                                     dir / "signature_colours.txt"});
    const TextFont font = read_psf(argv[2]);
    const Colours at_load(a, false);
    const Colours flashed(a, true);
    const Rgb paper = {24, 24, 28};

    // Palette: entries 0 to 23 large and labelled, then all 256 small.
    RgbImage palette(24 * 40, 60 + 8 * 20);
    fill(palette, 0, 0, palette.width, palette.height, paper);
    for (int i = 0; i < 24; ++i) {
      fill(palette, i * 40 + 2, 2, 36, 36, at_load.entry[static_cast<std::size_t>(i)]);
      label(palette, a, i, i * 40 + 4, 42, {200, 200, 200});
    }
    // 32 swatches of 30 pixels span the same 960 as the 24 large ones of 40. The grid starts at
    // 60, below the labels, which end at row 49.
    for (int i = 0; i < 256; ++i)
      fill(palette, (i % 32) * 30 + 1, 60 + (i / 32) * 20, 28, 18, at_load.entry[static_cast<std::size_t>(i)]);

    const RgbImage panel = indexed(a.panel.data(), 100, 200, at_load);

    // Glyphs on the scrolled background's ground, two sizes.
    RgbImage glyphs(16 * 36, 4 * 36);
    fill(glyphs, 0, 0, glyphs.width, glyphs.height, at_load.entry[0]);
    // 49 slots fill three rows of 16 and leave slot 48 alone on the fourth. Each glyph is doubled
    // to 32 pixels in a 36-pixel cell, with a border of 2.
    for (int slot = 0; slot < 49; ++slot) {
      const RgbImage g = indexed(&a.font[static_cast<std::size_t>(slot) * 256], 16, 16, at_load);
      for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
          if (a.font[static_cast<std::size_t>(slot * 256 + (y / 2) * 16 + x / 2)] != 0) {
            glyphs.set((slot % 16) * 36 + 2 + x, (slot / 16) * 36 + 2 + y,
                       {g.rgb[static_cast<std::size_t>(((y / 2) * 16 + x / 2) * 3)],
                        g.rgb[static_cast<std::size_t>(((y / 2) * 16 + x / 2) * 3 + 1)],
                        g.rgb[static_cast<std::size_t>(((y / 2) * 16 + x / 2) * 3 + 2)]});
          }
        }
      }
    }

    // The ring unrolled twice over, so the join of its end and its start shows, with the
    // figure colour at its flashed grey and, for contrast, in white.
    std::vector<std::uint8_t> unrolled(320 * 410);
    // 65536 is not a multiple of 320, so the second pass starts at row 204, x 256, and its picture
    // is shifted sideways as it is when the ring wraps on screen. The 131200 pixels exceed two
    // passes by 128, which the remainder takes from the start again.
    for (std::size_t i = 0; i < unrolled.size(); ++i) unrolled[i] = a.background[i % 65536];
    Colours bright = flashed;
    bright.entry[22] = {255, 255, 255};
    const RgbImage ring = indexed(unrolled.data(), 320, 410, flashed);
    const RgbImage ring_bright = indexed(unrolled.data(), 320, 410, bright);

    // A page may have up to 12 lines of 13 cells. The backquote, 0x60, serves as apostrophe
    // because the real one, 0x27, lies outside the font.
    const std::vector<std::string> page1 = {"THIS_INTRO_IS", "DEDICATED_TO", "THE_GOOD_WORK", "OF_MOLK",     "",
                                            "`CAUSE",        "MOLK_MANAGED", "TO_REACH_THE",  "AGE_OF_20 ]", "",
                                            "SO_A_HAPPY",    "BIRTHDAY"};
    const std::vector<std::string> page4 = {"HEHE_DIDN`T", "WORK_DID_IT?", "", "", "", "", "["};
    const std::vector<std::string> page2 = {
        "THE_INTRO_IS", "A_BIT_TOO",   "LATE_THOUGH",  "", "BUT_IT`S_HERE", "AND_YOU_SHALL",
        "BLOODY_WELL",  "ENJOY_IT_OR", "I`LL_HIT_YOU", "^"};
    // The composed screen is a temporary that lives until the end of this statement, long enough
    // for indexed to copy its pixels into an image.
    const RgbImage frame1 = indexed(compose(a, 40000, page1).data(), 320, 200, flashed);
    const RgbImage frame2 = indexed(compose(a, 1000, page2).data(), 320, 200, flashed);
    const RgbImage frame4 = indexed(compose(a, 25000, page4).data(), 320, 200, flashed);

    const RgbImage wide = text_screen(screen.wide, font);
    const RgbImage signature = text_screen(screen.signature, font);

    assets::write_rgb_png(out / "palette.png", palette);
    assets::write_rgb_png(out / "panel.png", panel);
    assets::write_rgb_png(out / "glyphs.png", glyphs);
    assets::write_rgb_png(out / "background_ring.png", ring);
    assets::write_rgb_png(out / "frames.png", [&] {
      RgbImage f(3 * 644, 404);
      fill(f, 0, 0, f.width, f.height, paper);
      blit(f, frame1, 2, 2, 2);
      blit(f, frame2, 646, 2, 2);
      blit(f, frame4, 1290, 2, 2);
      return f;
    }());
    assets::write_rgb_png(out / "wide_picture.png", wide);
    assets::write_rgb_png(out / "signature.png", signature);

    // Everything on one sheet.
    const int width = std::max(wide.width, 3 * 644) + 8;
    // This sum must match the steps of y below, block by block. If a block grows and the sum does
    // not, set drops the overflow and the sheet is silently cut off at the bottom.
    RgbImage sheet(width, 4 + 404 + 8 + wide.height + 8 + 16 + 8 + 410 + 8 + palette.height + 4);
    fill(sheet, 0, 0, sheet.width, sheet.height, paper);
    int y = 4;
    blit(sheet, frame1, 4, y, 2);
    blit(sheet, frame2, 648, y, 2);
    blit(sheet, frame4, 1292, y, 2);
    // The doubled frames are 400 high; 404 keeps the 4 spare rows counted in the sheet's height.
    y += 404 + 8;
    blit(sheet, wide, 4, y);
    y += wide.height + 8;
    blit(sheet, signature, 4, y);
    y += 16 + 8;
    // The doubled panel covers x 4 to 203, so the glyphs start at 212. The row advances by 410,
    // the height of the rings, its tallest part.
    blit(sheet, panel, 4, y, 2);
    blit(sheet, glyphs, 212, y);
    blit(sheet, ring, 212 + glyphs.width + 8, y);
    blit(sheet, ring_bright, 212 + glyphs.width + 8 + 328, y);
    y += 410 + 8;
    blit(sheet, palette, 4, y);
    assets::write_rgb_png(out / "contact_sheet.png", sheet);
  } catch (const std::exception& e) {
    // Asset, font and file system errors all arrive here through std::exception. Pictures written
    // before the failure stay in the output folder.
    std::fprintf(stderr, "contact_sheet: error: %s\n", e.what());
    return 1;
  }
  return 0;
}
