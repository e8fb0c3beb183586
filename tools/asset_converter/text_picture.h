// The scroller's text pictures: UTF-8 text drawn in code page 437 characters with a
// colour layer beside it (one hex digit of foreground per cell), converted to the
// character-and-attribute cells of text memory.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/asset_converter/png_io.h"

namespace assets {

inline constexpr int wide_columns = 160;
inline constexpr int wide_rows = 25;
inline constexpr int signature_cells = 22;
inline constexpr int instruction_row = 1;
inline constexpr int instruction_first_cell = 70;
inline constexpr char instruction[] = "press [ESC] to exit...";

// The code page 437 byte shown as this character, or nothing when it has none.
std::optional<std::uint8_t> cp437_from_unicode(char32_t code_point);
char32_t unicode_from_cp437(std::uint8_t byte);

// Cells of one picture: character byte then attribute byte, row after row.
struct TextCells {
  int columns = 0;
  int rows = 0;
  std::vector<std::uint8_t> bytes;
  std::uint8_t character(int x, int y) const { return bytes[index(x, y)]; }
  std::uint8_t attribute(int x, int y) const { return bytes[index(x, y) + 1]; }
  std::size_t index(int x, int y) const {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(x)) * 2;
  }
};

// Lines shorter than `columns` are filled with spaces (text) or colour 15 (colours), since
// editors drop trailing blanks; longer lines, extra lines and unknown characters are errors.
// In the colour layer a space also means 15, the picture's usual colour.
TextCells read_text_picture(const std::string& text, const std::string& colours, int columns, int rows,
                            const std::set<int>& allowed_foregrounds, const std::string& text_name,
                            const std::string& colour_name);

const std::set<int>& wide_picture_foregrounds();
const std::set<int>& signature_foregrounds();

// Throws unless row 1, cells 70 to 91, holds the instruction.
void check_instruction(const TextCells& picture, const std::string& text_name);

// Throws unless more than half of the cells have foreground 15, the picture's main colour.
void check_mostly_white(const TextCells& picture, const std::string& colour_name);

struct ScreenSources {
  std::filesystem::path wide_text;
  std::filesystem::path wide_colours;
  std::filesystem::path signature_text;
  std::filesystem::path signature_colours;
};

struct ScreenCells {
  TextCells wide;
  TextCells signature;
};

ScreenCells convert_screen_data(const ScreenSources& sources);
std::string screen_data_source(const ScreenCells& cells);

}  // namespace assets
