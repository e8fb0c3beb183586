// The build's asset converter: turns the editable art into the C++ sources the two
// programs are built with, and stops the build with a message naming the file, the
// place and the rule when an asset breaks one.
//
//   asset_converter intro PALETTE.txt PANEL.png FONT.png BACKGROUND.png OUT.cpp
//   asset_converter adscroll WIDE.txt WIDE_COLOURS.txt SIGNATURE.txt SIGNATURE_COLOURS.txt OUT.cpp
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/asset_converter/intro_assets.h"
#include "tools/asset_converter/text_picture.h"
#include "tools/command_line/arguments.h"

namespace {

// Written through a temporary name so that a failed run never leaves half a source.
void write_output(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw assets::AssetError(temporary.string() + ": cannot write the file");
  }
  std::filesystem::rename(temporary, path);
}

constexpr const char* usage_text =
    "usage: asset_converter intro PALETTE.txt PANEL.png FONT.png BACKGROUND.png OUT.cpp\n"
    "       asset_converter adscroll WIDE.txt WIDE_COLOURS.txt SIGNATURE.txt SIGNATURE_COLOURS.txt OUT.cpp\n";

int usage() {
  std::fputs(usage_text, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto end = command_line::refuse_options(argc, argv, "asset_converter", usage_text)) return *end;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 6) return usage();
  try {
    if (args[0] == "intro") {
      const assets::IntroAssets converted = assets::convert_intro_assets({args[1], args[2], args[3], args[4]});
      write_output(args[5], assets::intro_assets_source(converted));
    } else if (args[0] == "adscroll") {
      const assets::ScreenCells converted = assets::convert_screen_data({args[1], args[2], args[3], args[4]});
      write_output(args[5], assets::screen_data_source(converted));
    } else {
      return usage();
    }
  } catch (const assets::AssetError& e) {
    std::fprintf(stderr, "asset_converter: error: %s\n", e.what());
    return 1;
  } catch (const std::filesystem::filesystem_error& e) {
    std::fprintf(stderr, "asset_converter: error: %s\n", e.what());
    return 1;
  }
  return 0;
}
