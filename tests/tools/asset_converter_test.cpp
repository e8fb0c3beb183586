// The asset converter: the committed art passes every rule and converts to the layouts
// the programs read; each rule broken in a copy of an asset stops the conversion with a
// message naming the file, the place and the rule, and the tool then fails the build
// without leaving a generated source behind. The contact sheet renders the same sources
// and stops on the same rules.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/executable.h"
#include "tests/support/required_tool.h"
#include "tools/asset_converter/intro_assets.h"
#include "tools/asset_converter/png_io.h"
#include "tools/asset_converter/text_picture.h"

namespace {

using namespace assets;
using testing_support::TempDir;

const std::filesystem::path art = MOLK_ASSETS_DIR;

std::string valid_palette_text() {
  std::string text = "# test palette\n0 11 11 11\n";
  for (int i = 1; i <= 21; ++i) text += std::to_string(i) + " " + std::to_string(i) + " 20 30\n";
  text += "22 14 14 14\n23-255 63 63 63\n";
  return text;
}

IndexedImage filled(int w, int h, std::uint8_t colour) {
  IndexedImage img;
  img.width = w;
  img.height = h;
  img.pixels.assign(static_cast<std::size_t>(w * h), colour);
  return img;
}

void set_pixel(IndexedImage& img, int x, int y, std::uint8_t c) {
  img.pixels[static_cast<std::size_t>(y * img.width + x)] = c;
}

// Every slot but "_" gets a picture of its own: a bar whose row and length depend on it.
IndexedImage valid_font_sheet() {
  IndexedImage sheet = filled(glyph_sheet_width, glyph_sheet_height, 0);
  for (int slot = 0; slot < glyph_slots; ++slot) {
    if (slot == blank_slot) continue;
    const int left = (slot % 16) * 16;
    const int top = (slot / 16) * 16;
    for (int x = 0; x <= slot % 16; ++x)
      set_pixel(sheet, left + x, top + slot / 16, static_cast<std::uint8_t>(1 + slot % 6));
  }
  return sheet;
}

// A set of intro sources in a temporary folder, each part replaceable before conversion.
struct IntroFixture {
  TempDir dir;
  std::string palette = valid_palette_text();
  IndexedImage panel = filled(panel_width, panel_height, 8);
  IndexedImage font = valid_font_sheet();
  IndexedImage background = filled(ring_width, ring_height, 0);

  IntroSources write() const {
    std::vector<std::array<std::uint8_t, 3>> grey(256, {128, 128, 128});
    dir.write_file("palette.txt", palette);
    write_indexed_png(dir / "panel.png", panel, grey);
    write_indexed_png(dir / "font.png", font, grey);
    write_indexed_png(dir / "background.png", background, grey);
    return {dir / "palette.txt", dir / "panel.png", dir / "font.png", dir / "background.png"};
  }
};

std::string conversion_error(const IntroFixture& f) {
  try {
    convert_intro_assets(f.write());
  } catch (const AssetError& e) {
    return e.what();
  }
  return "";
}

TEST(IntroAssets, CommittedArtConvertsIntoTheProgramsLayouts) {
  // Given the art as committed
  const IntroAssets a =
      convert_intro_assets({art / "palette.txt", art / "panel.png", art / "font.png", art / "background.png"});
  // Then the fixed palette entries hold their values
  EXPECT_EQ(a.palette[0], 11);
  EXPECT_EQ(a.palette[22 * 3 + 1], 14);
  EXPECT_EQ(a.palette[255 * 3 + 2], 63);
  // and slot s of the font is the sheet's cell s: "A" (slot 17) has a picture, "_" none
  int a_pixels = 0;
  int blank_pixels = 0;
  for (int i = 0; i < 256; ++i) {
    a_pixels += a.font[static_cast<std::size_t>(17 * 256 + i)] != 0;
    blank_pixels += a.font[static_cast<std::size_t>(blank_slot * 256 + i)] != 0;
  }
  EXPECT_GT(a_pixels, 40);
  EXPECT_EQ(blank_pixels, 0);
  // and the background uses its figure colour, so the flash has something to show
  EXPECT_NE(std::count(a.background.begin(), a.background.end(), figure_colour), 0);
}

TEST(IntroAssets, ValidFixtureConverts) {
  IntroFixture f;
  EXPECT_EQ(conversion_error(f), "");
}

struct BrokenRule {
  const char* name;
  std::function<void(IntroFixture&)> spoil;
  const char* file;
  const char* place;
  const char* rule;
};

class IntroAssetRules : public ::testing::TestWithParam<BrokenRule> {};

TEST_P(IntroAssetRules, BrokenRuleNamesFilePlaceAndRule) {
  // Given valid sources with one rule broken
  IntroFixture f;
  GetParam().spoil(f);
  // When they are converted
  const std::string message = conversion_error(f);
  // Then the conversion fails, saying where and why
  EXPECT_NE(message.find(GetParam().file), std::string::npos) << message;
  EXPECT_NE(message.find(GetParam().place), std::string::npos) << message;
  EXPECT_NE(message.find(GetParam().rule), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntroAssetRules,
    ::testing::Values(
        BrokenRule{"panel_size", [](IntroFixture& f) { f.panel = filled(99, 200, 8); }, "panel.png", "99 x 200",
                   "must be 100 x 200"},
        BrokenRule{"panel_ground", [](IntroFixture& f) { set_pixel(f.panel, 3, 7, 0); }, "panel.png", "pixel (3, 7)",
                   "never with 0"},
        BrokenRule{"panel_unused_7", [](IntroFixture& f) { set_pixel(f.panel, 99, 199, 7); }, "panel.png",
                   "pixel (99, 199) has colour 7", "only 2, 3, 5 and 8 to 18"},
        BrokenRule{"panel_19", [](IntroFixture& f) { set_pixel(f.panel, 0, 0, 19); }, "panel.png", "colour 19",
                   "only 2, 3, 5"},
        BrokenRule{"panel_flash_colour", [](IntroFixture& f) { set_pixel(f.panel, 50, 50, 22); }, "panel.png",
                   "colour 22", "only 2, 3, 5"},
        BrokenRule{"panel_letter_colour", [](IntroFixture& f) { set_pixel(f.panel, 50, 50, 4); }, "panel.png",
                   "colour 4", "only 2, 3, 5"},
        BrokenRule{"font_colour", [](IntroFixture& f) { set_pixel(f.font, 17 * 16 - 256 + 2, 16 + 3, 7); }, "font.png",
                   "pixel (18, 19) (glyph slot 17 ('A')) has colour 7", "only 0 (transparent) and 1 to 6"},
        BrokenRule{"font_blank_drawn", [](IntroFixture& f) { set_pixel(f.font, 15 * 16 + 4, 32 + 9, 1); }, "font.png",
                   "('_')", "must be empty"},
        BrokenRule{"font_message_letter_missing",
                   [](IntroFixture& f) {
                     for (int x = 0; x < 16; ++x) set_pixel(f.font, 11 * 16 + x, 16 + 1, 0);
                   },
                   "font.png", "glyph slot 27 ('K')", "the message draws it"},
        BrokenRule{"font_picture_copies_another",
                   [](IntroFixture& f) {
                     for (int y = 0; y < 16; ++y) {
                       for (int x = 0; x < 16; ++x) {
                         const auto at = static_cast<std::size_t>((32 + y) * glyph_sheet_width + 11 * 16 + x);
                         f.font.pixels[static_cast<std::size_t>((32 + y) * glyph_sheet_width + 13 * 16 + x)] =
                             f.font.pixels[at];
                       }
                     }
                   },
                   "font.png", "('[') and glyph slot 45 (']')", "a picture of its own"},
        BrokenRule{"font_past_last_slot", [](IntroFixture& f) { set_pixel(f.font, 40, 60, 3); }, "font.png",
                   "pixel (40, 60)", "past the last glyph slot"},
        BrokenRule{"font_size", [](IntroFixture& f) { f.font = filled(16, 784, 0); }, "font.png", "16 x 784",
                   "must be 256 x 64"},
        BrokenRule{"background_colour", [](IntroFixture& f) { set_pixel(f.background, 319, 100, 1); }, "background.png",
                   "pixel (319, 100) has colour 1", "only 0 and 22"},
        BrokenRule{"background_past_ring", [](IntroFixture& f) { set_pixel(f.background, 256, 204, 22); },
                   "background.png", "pixel (256, 204)", "past the end of the 65536-byte ring"},
        BrokenRule{"background_size", [](IntroFixture& f) { f.background = filled(256, 256, 0); }, "background.png",
                   "256 x 256", "must be 320 x 205"},
        BrokenRule{"palette_ground",
                   [](IntroFixture& f) { f.palette.replace(f.palette.find("0 11 11 11"), 10, "0 11 12 11"); },
                   "palette.txt", "entry 0 is 11/12/11", "grey 11/11/11"},
        BrokenRule{"palette_figure",
                   [](IntroFixture& f) { f.palette.replace(f.palette.find("22 14 14 14"), 11, "22 15 15 15"); },
                   "palette.txt", "entry 22", "grey 14/14/14"},
        BrokenRule{"palette_unused_white",
                   [](IntroFixture& f) {
                     f.palette.replace(f.palette.find("23-255"), 6, "24-255");
                     f.palette += "23 0 0 0\n";
                   },
                   "palette.txt", "entry 23", "grey 63/63/63"},
        BrokenRule{"palette_value_range",
                   [](IntroFixture& f) { f.palette.replace(f.palette.find("5 5 20 30"), 9, "5 5 64 30"); },
                   "palette.txt:7", "entry 5", "0 to 63, not 64"},
        BrokenRule{"palette_missing_entry",
                   [](IntroFixture& f) { f.palette.replace(f.palette.find("\n9 9 20 30"), 10, ""); }, "palette.txt",
                   "entry 9", "missing"},
        BrokenRule{"palette_entry_twice", [](IntroFixture& f) { f.palette += "3 1 1 1\n"; }, "palette.txt:26",
                   "entry 3", "given twice"},
        BrokenRule{"palette_short_line", [](IntroFixture& f) { f.palette += "30 1 1\n"; }, "palette.txt:26", "",
                   "three values"}),
    [](const ::testing::TestParamInfo<BrokenRule>& param_info) { return std::string(param_info.param.name); });

// Editors save pictures of few colours with fewer bits per pixel, and sometimes
// interlaced; the indices must come through unchanged either way.
void write_packed_png(const std::filesystem::path& path, const IndexedImage& image, int bit_depth, bool interlaced) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), bit_depth,
               PNG_COLOR_TYPE_PALETTE, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette(static_cast<std::size_t>(1 << bit_depth), png_color{0, 0, 0});
  png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_write_info(png, info);
  png_set_packing(png);
  std::vector<png_bytep> rows;
  std::vector<std::uint8_t> pixels = image.pixels;
  for (int y = 0; y < image.height; ++y) rows.push_back(pixels.data() + y * image.width);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

TEST(IntroAssets, FewerBitsPerPixelAndInterlacingKeepTheIndices) {
  for (const auto& [bits, interlaced] : {std::pair{4, false}, std::pair{4, true}, std::pair{8, true}}) {
    // Given a panel stored with `bits` per pixel
    IntroFixture f;
    set_pixel(f.panel, 99, 0, 12);
    set_pixel(f.panel, 0, 199, 15);
    const IntroSources sources = f.write();
    write_packed_png(sources.panel, f.panel, bits, interlaced);
    // When it is converted, then each pixel keeps its index
    const IntroAssets a = convert_intro_assets(sources);
    EXPECT_EQ(a.panel[99], 12) << bits << " bits";
    EXPECT_EQ(a.panel[199 * 100], 15) << bits << " bits";
    EXPECT_EQ(a.panel[5000], 8) << bits << " bits";
  }
}

TEST(IntroAssets, TruecolourPictureIsRefused) {
  // Given a panel saved as RGB, which has lost its colour indices
  IntroFixture f;
  const IntroSources sources = f.write();
  write_rgb_png(sources.panel, RgbImage(100, 200));
  // Then it is refused rather than guessed at
  try {
    convert_intro_assets(sources);
    FAIL() << "converted";
  } catch (const AssetError& e) {
    EXPECT_NE(std::string(e.what()).find("not an indexed-colour PNG"), std::string::npos) << e.what();
  }
}

// --- text pictures ----------------------------------------------------------------------

std::string instruction_rows() { return "\n" + std::string(70, ' ') + "press [ESC] to exit...\n"; }

TEST(TextPicture, CodePage437RoundTripsEveryByte) {
  // Every byte shows as one character, and that character reads back as the same byte
  // (0x00 and 0x20 both show as a space; the space reads back as 0x20).
  for (int b = 1; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    const auto back = cp437_from_unicode(unicode_from_cp437(byte));
    ASSERT_TRUE(back.has_value()) << b;
    EXPECT_EQ(*back, byte) << b;
  }
  EXPECT_FALSE(cp437_from_unicode(U'\u20AC').has_value()) << "the euro sign is not in code page 437";
}

TEST(TextPicture, ShortLinesFillWithSpacesInColour15AndBlocksConvert) {
  // Given two short rows, a block character and a colour layer with one digit
  const TextCells cells = read_text_picture("\u2588A\n", "c", 4, 2, wide_picture_foregrounds(), "t.txt", "c.txt");
  // Then the cells hold code page 437 bytes, attributes with background 0, and the rest
  // is blank in the picture's usual colour
  EXPECT_EQ(cells.character(0, 0), 0xDB);
  EXPECT_EQ(cells.attribute(0, 0), 0x0C);
  EXPECT_EQ(cells.character(1, 0), 'A');
  EXPECT_EQ(cells.attribute(1, 0), 15);
  EXPECT_EQ(cells.character(3, 1), ' ');
  EXPECT_EQ(cells.attribute(3, 1), 15);
}

struct BrokenText {
  const char* name;
  std::string text;
  std::string colours;
  int columns;
  int rows;
  bool signature;
  const char* expected;
};

class TextPictureRules : public ::testing::TestWithParam<BrokenText> {};

TEST_P(TextPictureRules, BrokenRuleNamesFileCellAndRule) {
  const BrokenText& c = GetParam();
  const auto& allowed = c.signature ? signature_foregrounds() : wide_picture_foregrounds();
  try {
    read_text_picture(c.text, c.colours, c.columns, c.rows, allowed, "pic.txt", "pic_colours.txt");
    FAIL() << "accepted";
  } catch (const AssetError& e) {
    EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextPictureRules,
    ::testing::Values(
        BrokenText{"blue_foreground", "ab", "f1", 4, 1, false,
                   "pic_colours.txt: row 0, cell 1 has foreground 1; this picture may use only 3, 4, 5, 7, 8"},
        BrokenText{"grey_in_signature", "ab", "77", 4, 1, true,
                   "row 0, cell 0 has foreground 7; this picture may use only 3, 4, 5, 11, 12, 13, 15"},
        BrokenText{"colour_not_hex", "ab", "fg", 4, 1, false, "row 0, cell 1 holds 'g'"},
        BrokenText{"character_outside_cp437", "a\u20AC", "", 4, 1, false,
                   "pic.txt: row 0, cell 1 holds U+20AC, which code page 437 cannot show"},
        BrokenText{"broken_utf8", std::string("a\xC3"), "", 4, 1, false, "row 0, cell 1 is not valid UTF-8"},
        BrokenText{"row_too_long", "abcde", "", 4, 1, false, "pic.txt: row 0 is longer than 4 cells"},
        BrokenText{"colour_row_too_long", "a", "fffff", 4, 1, false, "pic_colours.txt: row 0 is longer than 4"},
        BrokenText{"too_many_rows", "a\nb\nc\n", "", 4, 2, false, "pic.txt: 3 lines, but the picture has 2 rows"}),
    [](const ::testing::TestParamInfo<BrokenText>& param_info) { return std::string(param_info.param.name); });

TEST(TextPicture, InstructionMustStandInRowOneCellsSeventyToNinetyOne) {
  const auto picture = [](const std::string& text) {
    return read_text_picture(text, "", wide_columns, wide_rows, wide_picture_foregrounds(), "w.txt", "wc.txt");
  };
  EXPECT_NO_THROW(check_instruction(picture(instruction_rows()), "w.txt"));
  // One cell to the right, or one letter changed, is caught at the first wrong cell.
  try {
    check_instruction(picture("\n " + instruction_rows().substr(1)), "w.txt");
    FAIL() << "shifted instruction accepted";
  } catch (const AssetError& e) {
    EXPECT_NE(std::string(e.what()).find("w.txt: row 1, cell 70 must hold 'p'"), std::string::npos) << e.what();
  }
  std::string typo = instruction_rows();
  typo[typo.find("ESC")] = 'e';
  try {
    check_instruction(picture(typo), "w.txt");
    FAIL() << "typo accepted";
  } catch (const AssetError& e) {
    EXPECT_NE(std::string(e.what()).find("cell 77 must hold 'E'"), std::string::npos) << e.what();
  }
}

TEST(TextPicture, MostCellsMustBeWhite) {
  // Given a picture with exactly half of its cells in colour 15, then one more
  const std::string half(80, '3');
  const TextCells even = read_text_picture("", half, 160, 1, wide_picture_foregrounds(), "w.txt", "wc.txt");
  const TextCells more = read_text_picture("", half.substr(1), 160, 1, wide_picture_foregrounds(), "w.txt", "wc.txt");
  // Then half is not most, and one more is
  try {
    check_mostly_white(even, "wc.txt");
    FAIL() << "half accepted";
  } catch (const AssetError& e) {
    EXPECT_NE(std::string(e.what()).find("wc.txt: only 80 of 160 cells have foreground 15"), std::string::npos)
        << e.what();
  }
  EXPECT_NO_THROW(check_mostly_white(more, "wc.txt"));
}

TEST(TextPicture, CommittedScreenDataConverts) {
  const ScreenCells cells = convert_screen_data({art / "wide_picture.txt", art / "wide_picture_colours.txt",
                                                 art / "signature.txt", art / "signature_colours.txt"});
  EXPECT_EQ(cells.wide.bytes.size(), 8000u);
  EXPECT_EQ(cells.signature.bytes.size(), 44u);
  for (std::size_t i = 1; i < cells.wide.bytes.size(); i += 2) ASSERT_EQ(cells.wide.bytes[i] & 0xF0, 0) << i;
}

// --- the tool as the build runs it ------------------------------------------------------

TEST(AssetConverterTool, BrokenAssetFailsTheStepAndLeavesNoSource) {
  // Given sources with a panel pixel in the ground colour
  IntroFixture f;
  set_pixel(f.panel, 12, 34, 0);
  const IntroSources s = f.write();
  const auto out = f.dir / "intro_assets.cpp";
  // When the build runs the converter
  const auto run = testing_support::run_executable(
      MOLK_ASSET_CONVERTER,
      {"intro", s.palette.string(), s.panel.string(), s.font.string(), s.background.string(), out.string()});
  // Then the step fails with the message on stderr and no generated source
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.standard_error.find("panel.png: pixel (12, 34) has colour 0"), std::string::npos) << run.standard_error;
  EXPECT_EQ(run.standard_output, "");
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(AssetConverterTool, ValidSourcesGiveASourceDefiningTheFourArrays) {
  IntroFixture f;
  const IntroSources s = f.write();
  const auto out = f.dir / "intro_assets.cpp";
  const auto run = testing_support::run_executable(
      MOLK_ASSET_CONVERTER,
      {"intro", s.palette.string(), s.panel.string(), s.font.string(), s.background.string(), out.string()});
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const std::string text = testing_support::read_file(out);
  std::size_t at = 0;
  for (const char* name : {"PaletteData", "PanelImage", "FontGlyphs", "BackgroundImage"}) {
    const std::size_t found = text.find(name, at);
    EXPECT_NE(found, std::string::npos) << name << " missing or out of order";
    at = found == std::string::npos ? at : found;
  }
}

TEST(AssetConverterTool, WrongArgumentsGiveUsage) {
  const auto run = testing_support::run_executable(MOLK_ASSET_CONVERTER, {"intro"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.standard_error.find("usage:"), std::string::npos);
}

}  // namespace

namespace {

// --- the contact sheet ------------------------------------------------------------------

// Width and height from a PNG's header chunk.
std::pair<int, int> png_size(const std::filesystem::path& path) {
  const std::string bytes = testing_support::read_file(path);
  const auto be32 = [&](std::size_t at) {
    int v = 0;
    for (std::size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + k));
    return v;
  };
  return {be32(16), be32(20)};
}

TEST(ContactSheet, RendersEveryAssetAtItsScreenSize) {
  if (testing_support::missing(std::filesystem::exists(MOLK_TEXT_FONT), std::string("no VGA text font at ") + MOLK_TEXT_FONT))
    return;
  TempDir out;
  const auto run =
      testing_support::run_executable(MOLK_CONTACT_SHEET, {art.string(), MOLK_TEXT_FONT, out.path().string()});
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  // the text pictures at 9 x 16 pixels a cell, the panel as it is
  EXPECT_EQ(png_size(out / "wide_picture.png"), std::make_pair(1440, 400));
  EXPECT_EQ(png_size(out / "signature.png"), std::make_pair(198, 16));
  EXPECT_EQ(png_size(out / "panel.png"), std::make_pair(100, 200));
  for (const char* name : {"palette.png", "glyphs.png", "background_ring.png", "frames.png", "contact_sheet.png"}) {
    EXPECT_TRUE(std::filesystem::exists(out / name)) << name;
  }
}

TEST(ContactSheet, BrokenAssetStopsItWithTheConvertersMessage) {
  IntroFixture f;
  set_pixel(f.background, 5, 5, 3);
  f.write();
  for (const char* name : {"wide_picture.txt", "wide_picture_colours.txt", "signature.txt", "signature_colours.txt"}) {
    std::filesystem::copy_file(art / name, f.dir / name);
  }
  TempDir out;
  const auto run =
      testing_support::run_executable(MOLK_CONTACT_SHEET, {f.dir.path().string(), MOLK_TEXT_FONT, out.path().string()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.standard_error.find("background.png: pixel (5, 5) has colour 3"), std::string::npos)
      << run.standard_error;
}

}  // namespace
