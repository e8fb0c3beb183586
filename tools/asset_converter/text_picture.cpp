// Text pictures: UTF-8 decoding, the code page 437 character set, and the attribute
// rules of the scroller (background 0, no blink, only the foregrounds it was drawn with).
#include "tools/asset_converter/text_picture.h"

#include <sstream>

#include "tools/asset_converter/intro_assets.h"

namespace assets {

namespace {

// Code page 437 as displayed: 0x00 to 0x1F and 0x7F are the VGA's picture characters,
// 0x20 to 0x7E plain ASCII.
constexpr std::array<char32_t, 32> low_glyphs = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};
// The position is the byte less 0x80, and both conversion functions rely on it: U+2591 stands at
// position 48, so it is byte 0xB0. Moving an entry would change the converted picture without any
// error.
constexpr std::array<char32_t, 128> high_glyphs = {
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7', U'\u00EA', U'\u00EB',
    U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5', U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4',
    U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9', U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5',
    U'\u20A7', U'\u0192', U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB', U'\u2591', U'\u2592',
    U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556', U'\u2555', U'\u2563', U'\u2551', U'\u2557',
    U'\u255D', U'\u255C', U'\u255B', U'\u2510', U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C',
    U'\u255E', U'\u255F', U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B', U'\u256A', U'\u2518',
    U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580', U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0',
    U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4', U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6',
    U'\u03B5', U'\u2229', U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0'};

// The defaults describe a failure, so `return {}` in the decoder reports a malformed sequence.
struct Decoded {
  char32_t code_point = 0;
  bool valid = false;
};

// Decodes one UTF-8 sequence at `at`, moving `at` past it.
Decoded next_code_point(const std::string& s, std::size_t& at) {
  // Plain char may be signed. Without the cast a lead byte such as 0xE2 could turn negative and
  // pass the `lead < 0x80` test as ASCII.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  std::size_t extra = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    ++at;
    return {lead, true};
  }
  // The high bits of the lead byte give the number of continuation bytes, and its low bits start
  // the value. For E2 96 88, the lead leaves 2 with two bytes to follow; adding six bits at a time
  // gives 0x96, then 0x2588, the full block.
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    value = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    value = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    value = lead & 0x07u;
  } else {
    // A continuation byte with no lead, or a byte of 0xF8 and up, starts no sequence. Stepping
    // over it keeps `at` moving, so a loop over the line always ends.
    ++at;
    return {};
  }
  // `at + extra` is the index of the last byte needed. A three-byte lead at index 5 of a 7-byte
  // line needs index 7, which is already outside.
  if (at + extra >= s.size()) {  // the sequence is cut off by the end of the line
    at = s.size();
    return {};
  }
  for (std::size_t k = 1; k <= extra; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) {
      // Leaves `at` on the byte that broke the sequence, since that byte may itself begin a
      // character.
      at += k;
      return {};
    }
    value = (value << 6) | (byte(at + k) & 0x3Fu);
  }
  at += extra + 1;
  return {value, true};
}

// Blank lines inside the text are kept, because a line's position is its row number. A final
// newline closes the last row and does not open another, so 25 rows ending in a newline give 25
// lines. Empty text gives none.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string cell_text(int x, int y) { return "row " + std::to_string(y) + ", cell " + std::to_string(x); }

std::string list_of(const std::set<int>& values) {
  std::string out;
  for (int v : values) out += (out.empty() ? "" : ", ") + std::to_string(v);
  return out;
}

// Formats the bytes as initializer text, 16 to a line. The comma after the last byte is allowed in
// a C++ initializer list, so the end needs no special case.
std::string hex_bytes(const std::vector<std::uint8_t>& data) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i % 16 == 0) out += "\n     ";
    out += " 0x";
    out += digits[data[i] >> 4];
    out += digits[data[i] & 0x0F];
    out += ',';
  }
  return out + "\n";
}

}  // namespace

// Control characters match none of the steps and give no byte, so a tab in a text picture is
// refused, not expanded.
std::optional<std::uint8_t> cp437_from_unicode(char32_t code_point) {
  if (code_point >= 0x20 && code_point < 0x7F) return static_cast<std::uint8_t>(code_point);
  if (code_point == U'\u2302') return 0x7F;
  // Starts at 1 because entry 0 is a space, which has already been returned as 0x20. Byte 0 is
  // therefore never a result.
  for (std::size_t i = 1; i < low_glyphs.size(); ++i) {
    if (low_glyphs[i] == code_point) return static_cast<std::uint8_t>(i);
  }
  for (std::size_t i = 0; i < high_glyphs.size(); ++i) {
    if (high_glyphs[i] == code_point) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

// Covers all 256 bytes. It reverses cp437_from_unicode except for byte 0, which becomes a space
// and would convert back to 0x20.
char32_t unicode_from_cp437(std::uint8_t byte) {
  if (byte < 0x20) return low_glyphs[byte];
  if (byte < 0x7F) return byte;
  if (byte == 0x7F) return U'\u2302';
  return high_glyphs[byte - 0x80u];
}

// 15 has to stay in this set and in the signature's: cells left blank in the colour layer get 15
// and are then checked against the set like any other.
const std::set<int>& wide_picture_foregrounds() {
  static const std::set<int> allowed = {3, 4, 5, 7, 8, 11, 12, 13, 14, 15};
  return allowed;
}

const std::set<int>& signature_foregrounds() {
  static const std::set<int> allowed = {3, 4, 5, 11, 12, 13, 15};
  return allowed;
}

// Fills the character bytes from the text and then the attribute bytes from the colour layer. The
// two layers are matched by row and cell position only, so inserting a character in a text line
// shifts it against its colours. The first broken rule throws, and no partial picture is returned.
TextCells read_text_picture(const std::string& text, const std::string& colours, int columns, int rows,
                            const std::set<int>& allowed_foregrounds, const std::string& text_name,
                            const std::string& colour_name) {
  TextCells cells;
  cells.columns = columns;
  cells.rows = rows;
  cells.bytes.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows) * 2, 0);
  // Rows and line ends that the text does not reach keep this space, as the text pass writes only
  // the cells it has characters for.
  for (std::size_t i = 0; i < cells.bytes.size(); i += 2) {
    cells.bytes[i] = 0x20;
    cells.bytes[i + 1] = 15;
  }

  const auto text_lines = split_lines(text);
  if (static_cast<int>(text_lines.size()) > rows) {
    throw AssetError(text_name + ": " + std::to_string(text_lines.size()) + " lines, but the picture has " +
                     std::to_string(rows) + " rows");
  }
  for (int y = 0; y < static_cast<int>(text_lines.size()); ++y) {
    const std::string& line = text_lines[static_cast<std::size_t>(y)];
    std::size_t at = 0;
    // Counts characters, not bytes: a three-byte block character still takes one cell.
    int x = 0;
    while (at < line.size()) {
      const Decoded d = next_code_point(line, at);
      // Must come before the store. With 160 columns, x = 160 in row 0 would index byte 320, which
      // is cell 0 of row 1.
      if (x >= columns) {
        throw AssetError(text_name + ": row " + std::to_string(y) + " is longer than " + std::to_string(columns) +
                         " cells");
      }
      if (!d.valid) throw AssetError(text_name + ": " + cell_text(x, y) + " is not valid UTF-8");
      const auto byte = cp437_from_unicode(d.code_point);
      if (!byte) {
        std::ostringstream code;
        code << std::hex << std::uppercase << static_cast<std::uint32_t>(d.code_point);
        throw AssetError(text_name + ": " + cell_text(x, y) + " holds U+" + code.str() +
                         ", which code page 437 cannot show");
      }
      cells.bytes[cells.index(x, y)] = *byte;
      ++x;
    }
  }

  const auto colour_lines = split_lines(colours);
  if (static_cast<int>(colour_lines.size()) > rows) {
    throw AssetError(colour_name + ": " + std::to_string(colour_lines.size()) + " lines, but the picture has " +
                     std::to_string(rows) + " rows");
  }
  // Goes through all rows and columns, even those the colour file leaves out, so each attribute is
  // set and checked here.
  for (int y = 0; y < rows; ++y) {
    const std::string line = y < static_cast<int>(colour_lines.size()) ? colour_lines[static_cast<std::size_t>(y)] : "";
    // Bytes can be compared with cells directly, since a valid colour is a single ASCII character.
    if (static_cast<int>(line.size()) > columns) {
      throw AssetError(colour_name + ": row " + std::to_string(y) + " is longer than " + std::to_string(columns) +
                       " cells");
    }
    for (int x = 0; x < columns; ++x) {
      const char c = x < static_cast<int>(line.size()) ? line[static_cast<std::size_t>(x)] : ' ';
      int foreground = 15;
      if (c >= '0' && c <= '9') {
        foreground = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        foreground = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        foreground = c - 'A' + 10;
      } else if (c != ' ') {
        throw AssetError(colour_name + ": " + cell_text(x, y) + " holds '" + std::string(1, c) +
                         "'; a colour is one hex digit 0 to F (a space means 15)");
      }
      if (allowed_foregrounds.count(foreground) == 0) {
        throw AssetError(colour_name + ": " + cell_text(x, y) + " has foreground " + std::to_string(foreground) +
                         "; this picture may use only " + list_of(allowed_foregrounds) +
                         " (always on background 0, no blink)");
      }
      // Background 0 and the blink bit clear: the attribute is the foreground alone.
      cells.bytes[cells.index(x, y) + 1] = static_cast<std::uint8_t>(foreground);
    }
  }
  return cells;
}

// The picture must have at least 2 rows and 92 columns, because character() does no range check.
// The wanted text has 22 characters, so the last is compared at cell 70 + 21 = 91. It is plain
// ASCII, whose codes are the same in code page 437.
void check_instruction(const TextCells& picture, const std::string& text_name) {
  const std::string wanted = instruction;
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    const int x = instruction_first_cell + static_cast<int>(k);
    if (picture.character(x, instruction_row) != static_cast<std::uint8_t>(wanted[k])) {
      throw AssetError(text_name + ": " + cell_text(x, instruction_row) + " must hold '" + std::string(1, wanted[k]) +
                       "': row 1, cells 70 to 91, reads \"" + wanted + "\"");
    }
  }
}

void check_mostly_white(const TextCells& picture, const std::string& colour_name) {
  int white = 0;
  for (int y = 0; y < picture.rows; ++y) {
    for (int x = 0; x < picture.columns; ++x) white += (picture.attribute(x, y) & 0x0F) == 15;
  }
  const int cells = picture.rows * picture.columns;
  // Doubling the count avoids a rounded half. Of the wide picture's 4000 cells, 2000 white ones
  // are refused and 2001 pass. Cells left blank in the colour layer count as white.
  if (2 * white <= cells) {
    throw AssetError(colour_name + ": only " + std::to_string(white) + " of " + std::to_string(cells) +
                     " cells have foreground 15; most cells of the picture are white (15)");
  }
}

// The wide picture is read and checked in full before the signature files are opened, so an error
// there is reported first. The signature is a single row of 22 cells and has no check beyond those
// of read_text_picture.
ScreenCells convert_screen_data(const ScreenSources& sources) {
  ScreenCells out;
  out.wide = read_text_picture(read_text_file(sources.wide_text), read_text_file(sources.wide_colours), wide_columns,
                               wide_rows, wide_picture_foregrounds(), sources.wide_text.string(),
                               sources.wide_colours.string());
  check_instruction(out.wide, sources.wide_text.string());
  check_mostly_white(out.wide, sources.wide_colours.string());
  out.signature = read_text_picture(read_text_file(sources.signature_text), read_text_file(sources.signature_colours),
                                    signature_cells, 1, signature_foregrounds(), sources.signature_text.string(),
                                    sources.signature_colours.string());
  return out;
}

// The initializer is positional: the wide picture's 8000 bytes come first, then the signature's
// 44, which must match the member order of ScreenData.
std::string screen_data_source(const ScreenCells& cells) {
  return "// Written by the asset converter from the files in assets/; edit those, not this.\n"
         "#include \"adscroll/screen_data.h\"\n\n"
         "namespace adscroll {\n\n"
         "const ScreenData screen_data = {\n"
         "    {{" +
         hex_bytes(cells.wide.bytes) + "    }},\n    {{" + hex_bytes(cells.signature.bytes) +
         "    }},\n};\n\n}  // namespace adscroll\n";
}

}  // namespace assets
