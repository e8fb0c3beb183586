// Reading and writing the PNG files the art is kept in: indexed-colour pictures (one
// colour index per pixel, as the programs store them) and plain RGB pictures for review.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace assets {

// Every failure of the asset tools: the message names the file and what is wrong.
struct AssetError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // row-major colour indices
  std::uint8_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes per pixel, row-major
  RgbImage() = default;
  RgbImage(int w, int h) : width(w), height(h), rgb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3, 0) {}
  void set(int x, int y, std::array<std::uint8_t, 3> colour) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    const std::size_t at =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    rgb[at] = colour[0];
    rgb[at + 1] = colour[1];
    rgb[at + 2] = colour[2];
  }
};

// Reads a PNG that stores colour indices (colour type "palette", 1 to 8 bits per pixel,
// or 8-bit greyscale taken as indices). Any other kind is refused: a truecolour picture
// has lost its indices and cannot be converted safely.
IndexedImage read_indexed_png(const std::filesystem::path& path);

// Writes an 8-bit palette PNG; `palette` holds up to 256 RGB entries of 8 bits.
void write_indexed_png(const std::filesystem::path& path, const IndexedImage& image,
                       const std::vector<std::array<std::uint8_t, 3>>& palette);

void write_rgb_png(const std::filesystem::path& path, const RgbImage& image);

}  // namespace assets
