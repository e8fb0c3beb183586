// The art's PNG files, through the project's libpng wrapper, with the asset tools'
// own messages.
#include "tools/asset_converter/png_io.h"

#include "png/png_file.h"

namespace assets {

namespace {

// Carries pictures between the PNG wrapper, which reports trouble as an outcome value, and the
// asset tools' image types, whose failures are thrown as AssetError with the path in front.
// Reading turns the failure kind into a message before any pixel is taken over. Both writers fill
// a Picture and pass it to write_or_throw, which calls refuse_write when the outcome is not ok, so
// a normal return means the wrapper reported success.
[[noreturn]] void refuse_write(const std::filesystem::path& path, const png_file::Outcome& outcome) {
  if (outcome.failure == png_file::Failure::cannot_open) throw AssetError(path.string() + ": cannot open the file");
  throw AssetError(path.string() + ": cannot write PNG (" + outcome.detail + ")");
}

void write_or_throw(const std::filesystem::path& path, const png_file::Picture& picture) {
  const png_file::Outcome outcome = png_file::write(path, picture);
  if (!outcome.ok()) refuse_write(path, outcome);
}

}  // namespace

IndexedImage read_indexed_png(const std::filesystem::path& path) {
  // Not const, because the index buffer is moved out of it at the end.
  png_file::IndexedPicture read = png_file::read_indexed(path);
  switch (read.outcome.failure) {
    case png_file::Failure::none:
      break;
    case png_file::Failure::cannot_open:
      throw AssetError(path.string() + ": cannot open the file");
    case png_file::Failure::not_png:
      throw AssetError(path.string() + ": not a PNG file");
    case png_file::Failure::not_indexed:
      throw AssetError(path.string() + ": not an indexed-colour PNG (save it with a palette, 8 bits per pixel or fewer)");
    // Failure kinds without a message of their own end here, with the wrapper's detail telling
    // them apart.
    default:
      throw AssetError(path.string() + ": broken PNG (" + read.outcome.detail + ")");
  }
  IndexedImage image;
  image.width = static_cast<int>(read.width);
  image.height = static_cast<int>(read.height);
  image.pixels = std::move(read.indices);
  return image;
}

void write_indexed_png(const std::filesystem::path& path, const IndexedImage& image,
                       const std::vector<std::array<std::uint8_t, 3>>& palette) {
  // Flattens the colours to consecutive red, green, blue bytes, so colour index 2 has its red at
  // byte 6.
  std::vector<std::uint8_t> entries;
  for (const auto& c : palette) entries.insert(entries.end(), c.begin(), c.end());
  png_file::Picture picture;
  picture.width = static_cast<std::uint32_t>(image.width);
  picture.height = static_cast<std::uint32_t>(image.height);
  picture.colour = png_file::Colour::indexed;
  picture.pixels = image.pixels;
  picture.palette = entries;
  write_or_throw(path, picture);
}

void write_rgb_png(const std::filesystem::path& path, const RgbImage& image) {
  png_file::Picture picture;
  picture.width = static_cast<std::uint32_t>(image.width);
  picture.height = static_cast<std::uint32_t>(image.height);
  picture.colour = png_file::Colour::rgb;
  picture.pixels = image.rgb;
  write_or_throw(path, picture);
}

}  // namespace assets
