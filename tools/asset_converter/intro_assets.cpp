// Checks and converts the intro's images. Every rule here is one the visual sequence
// depends on: the flash recolours only index 22, the letters draw index 0 as
// transparent, the panel is copied opaque, and the ring is read from any offset.
#include "tools/asset_converter/intro_assets.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace assets {

namespace {

std::string pixel_text(int x, int y) { return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

// Slots count up from character 0x30, so slot 0 is '0' and slot 17 is 0x41, 'A'. The checks below
// use the same offset to go from a message character to its slot.
std::string slot_text(int slot) {
  const char code = static_cast<char>(0x30 + slot);
  return "glyph slot " + std::to_string(slot) + " ('" + std::string(1, code) + "')";
}

// Each image check calls this first. The exact size is what lets the later loops, the slot helpers
// and the copies in convert_intro_assets run without bounds checks of their own.
void check_size(const IndexedImage& image, int width, int height, const std::string& file_name,
                const std::string& what) {
  if (image.width != width || image.height != height) {
    throw AssetError(file_name + ": " + what + " must be " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels, not " + std::to_string(image.width) + " x " + std::to_string(image.height));
  }
}

bool panel_may_use(std::uint8_t c) { return c == 2 || c == 3 || c == 5 || (c >= 8 && c <= 18); }

// Slots fill the sheet left to right, then top to bottom: the remainder picks the column and the
// quotient the row, both scaled to pixels.
int slot_left(int slot) { return (slot % glyph_sheet_columns) * glyph_size; }
int slot_top(int slot) { return (slot / glyph_sheet_columns) * glyph_size; }

bool slot_is_empty(const IndexedImage& sheet, int slot) {
  for (int y = 0; y < glyph_size; ++y) {
    for (int x = 0; x < glyph_size; ++x) {
      if (sheet.at(slot_left(slot) + x, slot_top(slot) + y) != 0) return false;
    }
  }
  return true;
}

// Compares pixel by pixel at the same place within each slot, so the same drawing shifted by one
// pixel counts as different.
bool slots_equal(const IndexedImage& sheet, int a, int b) {
  for (int y = 0; y < glyph_size; ++y) {
    for (int x = 0; x < glyph_size; ++x) {
      if (sheet.at(slot_left(a) + x, slot_top(a) + y) != sheet.at(slot_left(b) + x, slot_top(b) + y)) return false;
    }
  }
  return true;
}

std::string hex_bytes(const std::uint8_t* data, std::size_t count) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 6 + count / 16 * 3);
  for (std::size_t i = 0; i < count; ++i) {
    // The break comes before bytes 0, 16, 32 and so on, so the first row of numbers starts on its
    // own line after the opening brace.
    if (i % 16 == 0) out += "\n   ";
    out += " 0x";
    out += digits[data[i] >> 4];
    out += digits[data[i] & 0x0F];
    out += ',';
  }
  out += '\n';
  return out;
}

// N comes from the array itself, so the size written in the generated text matches the number of
// values listed.
template <std::size_t N>
std::string array_definition(const char* name, const std::array<std::uint8_t, N>& bytes) {
  return "const std::array<std::uint8_t, " + std::to_string(N) + "> " + name + " = {" +
         hex_bytes(bytes.data(), bytes.size()) + "};\n\n";
}

}  // namespace

// check_font_sheet subtracts 0x30 from each character here to get a slot, so a character below '0'
// would give a negative slot. The present ones run from '0' (slot 0) to 0x60 (slot 48).
const std::string& message_characters() {
  // Letters A to Y without Q, V and X; the digits 0 and 2; ? [ ] ^ and the apostrophe byte.
  static const std::string characters = "ABCDEFGHIJKLMNOPRSTUWY02?[]^`";
  return characters;
}

// Binary mode leaves line ends as they are; a carriage return is harmless to parse_palette, whose
// field reads skip white space. An empty file comes back as an empty string, which parse_palette
// then refuses because entry 0 is missing.
std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw AssetError(path.string() + ": cannot open the file");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Reads lines such as "23-255 63 63 63" or "0 11 11 11", in any order. The first error throws with
// its file and line; a palette that is returned has each of its 256 entries given exactly once,
// with values from 0 to 63.
Palette parse_palette(const std::string& text, const std::string& file_name) {
  Palette palette{};
  std::array<bool, 256> given{};
  std::istringstream lines(text);
  std::string line;
  int line_number = 0;
  while (std::getline(lines, line)) {
    ++line_number;
    const std::string where = file_name + ":" + std::to_string(line_number) + ": ";
    // Cutting the comment before the fields are read lets one follow the values. A line that is
    // blank or only a comment then has no first field and is skipped.
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    std::string range;
    if (!(fields >> range)) continue;
    int first = 0;
    int last = 0;
    char dash = 0;
    // The range is a single word without spaces. "23-255" gives 23, the dash and 255; "23 - 255"
    // would be taken as entry 23, and the lone dash then fails as a colour value.
    std::istringstream range_fields(range);
    if (!(range_fields >> first))
      throw AssetError(where + "expected an entry number or a range N-M, got '" + range + "'");
    last = first;
    if (range_fields >> dash) {
      if (dash != '-' || !(range_fields >> last))
        throw AssetError(where + "a range is written N-M, got '" + range + "'");
    }
    // With all three tests passed, both ends lie in 0 to 255, so the casts and indexing below stay
    // inside the arrays. A leading minus is read as part of the number and is caught here too.
    if (first < 0 || last > 255 || first > last)
      throw AssetError(where + "entries run from 0 to 255, got '" + range + "'");
    int component[3] = {};
    for (int& c : component) {
      if (!(fields >> c)) throw AssetError(where + "expected three values: red green blue");
    }
    std::string extra;
    if (fields >> extra) throw AssetError(where + "unexpected '" + extra + "' after red green blue");
    for (int entry = first; entry <= last; ++entry) {
      // Overlapping ranges are refused instead of letting the later line win: after "0-5", a line
      // for entry 5 is an error.
      if (given[static_cast<std::size_t>(entry)])
        throw AssetError(where + "entry " + std::to_string(entry) + " is given twice");
      given[static_cast<std::size_t>(entry)] = true;
      for (std::size_t k = 0; k < 3; ++k) {
        // The test must come before the narrowing cast, which would turn 256 into 0 and hide the
        // mistake.
        if (component[k] < 0 || component[k] > 63) {
          throw AssetError(where + "entry " + std::to_string(entry) + ": values are 6-bit DAC values, 0 to 63, not " +
                           std::to_string(component[k]));
        }
        palette[static_cast<std::size_t>(entry)][k] = static_cast<std::uint8_t>(component[k]);
      }
    }
  }
  // The palette starts out all zero, so a forgotten entry would look like deliberate black; only
  // the given flags tell the two apart.
  for (std::size_t entry = 0; entry < given.size(); ++entry) {
    if (!given[entry]) throw AssetError(file_name + ": entry " + std::to_string(entry) + " is missing; give all 256");
  }
  return palette;
}

// parse_palette settles the form of the file; this settles the meaning of particular entries. The
// 0 to 63 range is tested again, so the check also holds for a palette that was not read from
// text.
void check_palette(const Palette& palette, const std::string& file_name) {
  auto grey = [&](std::size_t entry, std::uint8_t level, const char* role) {
    const auto& c = palette[entry];
    if (c[0] != level || c[1] != level || c[2] != level) {
      throw AssetError(file_name + ": entry " + std::to_string(entry) + " is " + std::to_string(c[0]) + "/" +
                       std::to_string(c[1]) + "/" + std::to_string(c[2]) + " but must be grey " +
                       std::to_string(level) + "/" + std::to_string(level) + "/" + std::to_string(level) + " (" + role +
                       ")");
    }
  };
  for (std::size_t entry = 0; entry < palette.size(); ++entry) {
    for (std::uint8_t v : palette[entry]) {
      if (v > 63) throw AssetError(file_name + ": entry " + std::to_string(entry) + " holds a value above 63");
    }
  }
  grey(0, 11, "the ground colour the flash starts from");
  grey(22, 14, "the background's figure colour before the flash");
  for (std::size_t entry = 23; entry < palette.size(); ++entry) grey(entry, 63, "entries 23 to 255 are unused white");
}

// Stops at the first bad pixel, going row by row from the top, so one run reports one error.
void check_panel(const IndexedImage& image, const std::string& file_name) {
  check_size(image, panel_width, panel_height, file_name, "the logo panel");
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t c = image.at(x, y);
      if (!panel_may_use(c)) {
        throw AssetError(file_name + ": " + pixel_text(x, y) + " has colour " + std::to_string(c) +
                         "; the panel may use only 2, 3, 5 and 8 to 18 (it is drawn opaque, never with 0)");
      }
    }
  }
}

void check_font_sheet(const IndexedImage& image, const std::string& file_name) {
  check_size(image, glyph_sheet_width, glyph_sheet_height, file_name, "the glyph sheet");
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // The inverse of slot_left and slot_top: integer division finds the cell that holds the
      // pixel. On the top row, x from glyph_size up to 2 * glyph_size - 1 belongs to slot 1.
      const int slot = (y / glyph_size) * glyph_sheet_columns + x / glyph_size;
      const std::uint8_t c = image.at(x, y);
      // Tested before the colour limit, so a stray pixel in the unused cells gets its own message
      // and slot_text is not asked to name a slot that does not exist.
      if (slot >= glyph_slots && c != 0) {
        throw AssetError(file_name + ": " + pixel_text(x, y) + " lies past the last glyph slot and must be 0");
      }
      if (c > 6) {
        throw AssetError(file_name + ": " + pixel_text(x, y) + " (" + slot_text(slot) + ") has colour " +
                         std::to_string(c) + "; glyphs may use only 0 (transparent) and 1 to 6");
      }
    }
  }
  // The blank cell must stay out of message_characters: the loop below wants each of those slots
  // drawn, so no sheet could pass both tests.
  if (!slot_is_empty(image, blank_slot)) {
    throw AssetError(file_name + ": " + slot_text(blank_slot) + " must be empty (all 0): it is the blank cell");
  }
  for (char ch : message_characters()) {
    const int slot = ch - 0x30;
    if (slot_is_empty(image, slot)) {
      throw AssetError(file_name + ": " + slot_text(slot) + " is empty but the message draws it");
    }
  }
  // "[", "]" and "^" stand for small pictures in the message, so each must be one of its own.
  const int pictures[] = {0x5B - 0x30, 0x5D - 0x30, 0x5E - 0x30};
  // Starting b after a compares each pair once: slots 43 and 45, 43 and 46, then 45 and 46.
  for (std::size_t a = 0; a < 3; ++a) {
    for (std::size_t b = a + 1; b < 3; ++b) {
      if (slots_equal(image, pictures[a], pictures[b])) {
        throw AssetError(file_name + ": " + slot_text(pictures[a]) + " and " + slot_text(pictures[b]) +
                         " are the same; each stands for a picture of its own");
      }
    }
  }
}

void check_background(const IndexedImage& image, const std::string& file_name) {
  check_size(image, ring_width, ring_height, file_name, "the background ring");
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t c = image.at(x, y);
      // The image is a full rectangle but the ring ends partway along its last row. The leftover
      // pixels are held to 0 alone, so even the figure colour is refused there, and ring_bytes_of
      // can drop them without losing any drawing.
      if (y == ring_height - 1 && x >= ring_last_row_width) {
        if (c != 0) {
          throw AssetError(file_name + ": " + pixel_text(x, y) +
                           " lies past the end of the 65536-byte ring and must be 0");
        }
        continue;
      }
      if (c != ground_colour && c != figure_colour) {
        throw AssetError(file_name + ": " + pixel_text(x, y) + " has colour " + std::to_string(c) +
                         "; the background may use only 0 and 22");
      }
    }
  }
}

// Three bytes per entry, red first: entry 22 lands at bytes 66 to 68.
std::array<std::uint8_t, 768> palette_bytes(const Palette& palette) {
  std::array<std::uint8_t, 768> out{};
  for (std::size_t entry = 0; entry < palette.size(); ++entry) {
    for (std::size_t k = 0; k < 3; ++k) out[entry * 3 + k] = palette[entry][k];
  }
  return out;
}

// Puts each glyph's rows together, where the sheet spreads them across its full width. Pixel (x,
// y) of slot s ends up at (s * glyph_size + y) * glyph_size + x. The writes are not bounds
// checked, so glyph_slots * glyph_size * glyph_size must not exceed 12544; change the array size
// along with those constants.
std::array<std::uint8_t, 12544> font_bytes(const IndexedImage& sheet) {
  std::array<std::uint8_t, 12544> out{};
  std::size_t at = 0;
  for (int slot = 0; slot < glyph_slots; ++slot) {
    for (int y = 0; y < glyph_size; ++y) {
      for (int x = 0; x < glyph_size; ++x) out[at++] = sheet.at(slot_left(slot) + x, slot_top(slot) + y);
    }
  }
  return out;
}

std::array<std::uint8_t, 65536> ring_bytes_of(const IndexedImage& image) {
  std::array<std::uint8_t, 65536> out{};
  // Takes the first 65536 pixels without looking at the image size, so check_background must have
  // passed first.
  std::copy_n(image.pixels.begin(), out.size(), out.begin());
  return out;
}

// A transparent pixel gives 0xFF and a drawn one 0x00, so a screen byte ANDed with the mask and
// then ORed with the glyph byte keeps the background under index 0 and takes the glyph's colour
// elsewhere.
std::array<std::uint8_t, 12544> font_keep_masks(const std::array<std::uint8_t, 12544>& font) {
  std::array<std::uint8_t, 12544> keep{};
  for (std::size_t i = 0; i < font.size(); ++i) keep[i] = font[i] == 0 ? 0xFF : 0x00;
  return keep;
}

// Each source is read, checked and only then converted, because the conversions trust the checks.
// Any failure throws AssetError out of here, so the caller never receives a half-filled result.
IntroAssets convert_intro_assets(const IntroSources& sources) {
  IntroAssets out;
  const Palette palette = parse_palette(read_text_file(sources.palette), sources.palette.string());
  check_palette(palette, sources.palette.string());
  out.palette = palette_bytes(palette);

  const IndexedImage panel = read_indexed_png(sources.panel);
  check_panel(panel, sources.panel.string());
  // Copies however many pixels the image has; the size test in check_panel is what keeps that
  // within the destination.
  std::copy(panel.pixels.begin(), panel.pixels.end(), out.panel.begin());

  const IndexedImage font = read_indexed_png(sources.font);
  check_font_sheet(font, sources.font.string());
  out.font = font_bytes(font);

  const IndexedImage background = read_indexed_png(sources.background);
  check_background(background, sources.background.string());
  out.background = ring_bytes_of(background);
  return out;
}

// Only builds the text; writing it to a file is left to the caller. The keep masks are worked out
// here from the same font bytes, so the two arrays cannot disagree.
std::string intro_assets_source(const IntroAssets& assets) {
  std::string out =
      "// Written by the asset converter from the files in assets/; edit those, not this.\n"
      "#include \"intro/assets/assets.h\"\n\n"
      "namespace intro {\n\n";
  out += array_definition("PaletteData", assets.palette);
  out += array_definition("PanelImage", assets.panel);
  out += array_definition("FontGlyphs", assets.font);
  out += array_definition("BackgroundImage", assets.background);
  out += array_definition("FontGlyphKeep", font_keep_masks(assets.font));
  out += "}  // namespace intro\n";
  return out;
}

}  // namespace assets
