// The intro's four images as the program carries them, converted from their editable
// sources, with every rule the visual sequence relies on checked on the way in.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/asset_converter/png_io.h"

namespace assets {

inline constexpr int panel_width = 100;
inline constexpr int panel_height = 200;
inline constexpr int glyph_size = 16;
inline constexpr int glyph_slots = 49;          // character codes 0x30 to 0x60
inline constexpr int glyph_sheet_columns = 16;  // the sheet is laid out like a code chart
inline constexpr int glyph_sheet_width = glyph_sheet_columns * glyph_size;
inline constexpr int glyph_sheet_height = 4 * glyph_size;
inline constexpr int ring_bytes = 65536;
inline constexpr int ring_width = 320;
// 65536 = 204 * 320 + 256: the ring is drawn as 205 rows, the last one ending at x 255.
inline constexpr int ring_height = 205;
inline constexpr int ring_last_row_width = ring_bytes - (ring_height - 1) * ring_width;

inline constexpr std::uint8_t ground_colour = 0;
inline constexpr std::uint8_t figure_colour = 22;
inline constexpr int blank_slot = 0x5F - 0x30;  // "_" is never drawn

using Palette = std::array<std::array<std::uint8_t, 3>, 256>;  // 6-bit DAC values

struct IntroAssets {
  std::array<std::uint8_t, 768> palette{};
  std::array<std::uint8_t, 20000> panel{};
  std::array<std::uint8_t, 12544> font{};
  std::array<std::uint8_t, 65536> background{};
};

struct IntroSources {
  std::filesystem::path palette;     // text: "index red green blue" lines
  std::filesystem::path panel;       // indexed PNG, 100 x 200
  std::filesystem::path font;        // indexed PNG, 256 x 64: slot s at column s % 16, row s / 16
  std::filesystem::path background;  // indexed PNG, 320 x 205
};

// The character codes the falling-letter message draws; each needs a picture.
const std::string& message_characters();

// Palette file: one entry or a range per line, "N R G B" or "N-M R G B", '#' comments.
// Every entry 0 to 255 must be given exactly once.
Palette parse_palette(const std::string& text, const std::string& file_name);

// Each check throws AssetError naming the file, the place (pixel, slot or entry) and the rule.
void check_palette(const Palette& palette, const std::string& file_name);
void check_panel(const IndexedImage& image, const std::string& file_name);
void check_font_sheet(const IndexedImage& image, const std::string& file_name);
void check_background(const IndexedImage& image, const std::string& file_name);

std::array<std::uint8_t, 768> palette_bytes(const Palette& palette);
std::array<std::uint8_t, 12544> font_bytes(const IndexedImage& sheet);
// For each font byte, 0xFF where the glyph is transparent and 0 where it has a colour:
// the screen's bytes that a glyph keeps, so a row is drawn as whole words.
std::array<std::uint8_t, 12544> font_keep_masks(const std::array<std::uint8_t, 12544>& font);
std::array<std::uint8_t, 65536> ring_bytes_of(const IndexedImage& image);

// Reads, checks and converts all four sources.
IntroAssets convert_intro_assets(const IntroSources& sources);

// The C++ source that defines the four arrays, in the order the program carries them.
std::string intro_assets_source(const IntroAssets& assets);

std::string read_text_file(const std::filesystem::path& path);

}  // namespace assets
