// PNG files through libpng, for the host's frame dumps and the build tools' art: one
// place that knows libpng's setjmp error handling. Failures come back as values with
// libpng's or the system's own words, and each caller phrases its message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace png_file {

enum class Colour : std::uint8_t {
  indexed,  // one palette index per pixel, 8 bits
  rgb,      // three 8-bit components per pixel
};

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Colour colour = Colour::rgb;
  std::span<const std::uint8_t> pixels;   // row-major: width (indexed) or 3 x width (rgb) bytes a row
  std::span<const std::uint8_t> palette;  // indexed: RGB triples, at most 256
};

// zlib's own choice of speed against size.
inline constexpr int default_compression = -1;

enum class Failure : std::uint8_t {
  none,
  cannot_open,    // the file could not be created; detail: the system's reason
  out_of_memory,  // libpng could not set itself up
  libpng,         // libpng refused; detail: its message, if it gave one
  cannot_close,   // the bytes may not have reached the disk; detail: the system's reason
  not_png,        // reading: the file does not start with the PNG signature
  not_indexed,    // reading: a kind of PNG that does not store colour indices
};

struct Outcome {
  Failure failure = Failure::none;
  std::string detail;
  bool ok() const { return failure == Failure::none; }
};

Outcome write(const std::filesystem::path& path, const Picture& picture, int compression_level = default_compression);

struct IndexedPicture {
  Outcome outcome;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> indices;  // row-major, one byte a pixel
};

// Reads a PNG that stores colour indices: colour type "palette" at 1 to 8 bits a pixel,
// or greyscale at up to 8 bits taken as indices, each unpacked to one byte and never
// scaled; an interlaced file reads as a plain one. A truecolour picture has lost its
// indices and is refused (not_indexed).
IndexedPicture read_indexed(const std::filesystem::path& path);

}  // namespace png_file
