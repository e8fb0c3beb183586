// PNG access through libpng, with its setjmp error handling confined to the
// two small functions that need it.
#include "tools/asset_converter/png_io.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

namespace assets {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_file(const std::filesystem::path& path, const char* mode) {
  File f(std::fopen(path.c_str(), mode));
  if (!f) throw AssetError(path.string() + ": cannot open the file");
  return f;
}

// libpng reports errors by longjmp; this keeps the message for the exception.
struct PngErrorText {
  char text[256] = {};
};

void on_png_error(png_structp png, png_const_charp message) {
  auto* where = static_cast<PngErrorText*>(png_get_error_ptr(png));
  std::snprintf(where->text, sizeof where->text, "%s", message);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Returns false on a libpng error; the rows are filled only on success.
bool decode(std::FILE* f, PngErrorText& error, int& width, int& height, int& colour_type, int& bit_depth,
            std::vector<std::uint8_t>& rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  width = static_cast<int>(png_get_image_width(png, info));
  height = static_cast<int>(png_get_image_height(png, info));
  colour_type = png_get_color_type(png, info);
  bit_depth = png_get_bit_depth(png, info);
  if ((colour_type == PNG_COLOR_TYPE_PALETTE || colour_type == PNG_COLOR_TYPE_GRAY) && bit_depth <= 8) {
    if (bit_depth < 8) png_set_packing(png);  // one index per byte, never scaled
    png_set_interlace_handling(png);          // an interlaced file reads as a plain one
    png_read_update_info(png, info);
    const std::size_t stride = png_get_rowbytes(png, info);
    rows.assign(stride * static_cast<std::size_t>(height), 0);
    std::vector<png_bytep> pointers(static_cast<std::size_t>(height));
    for (std::size_t y = 0; y < pointers.size(); ++y) pointers[y] = rows.data() + y * stride;
    png_read_image(png, pointers.data());
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool encode(std::FILE* f, PngErrorText& error, int width, int height, int colour_type,
            const std::vector<std::array<std::uint8_t, 3>>* palette, const std::uint8_t* data, std::size_t stride) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colour_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> entries;
  if (palette != nullptr) {
    for (const auto& c : *palette) entries.push_back(png_color{c[0], c[1], c[2]});
    png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
  }
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, data + static_cast<std::size_t>(y) * stride);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

IndexedImage read_indexed_png(const std::filesystem::path& path) {
  File f = open_file(path, "rb");
  unsigned char signature[8] = {};
  if (std::fread(signature, 1, 8, f.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    throw AssetError(path.string() + ": not a PNG file");
  }
  std::rewind(f.get());
  PngErrorText error;
  IndexedImage image;
  int colour_type = 0;
  int bit_depth = 0;
  if (!decode(f.get(), error, image.width, image.height, colour_type, bit_depth, image.pixels)) {
    throw AssetError(path.string() + ": broken PNG (" + error.text + ")");
  }
  if (image.pixels.empty() && image.width > 0 && image.height > 0) {
    throw AssetError(path.string() + ": not an indexed-colour PNG (save it with a palette, 8 bits per pixel or fewer)");
  }
  return image;
}

void write_indexed_png(const std::filesystem::path& path, const IndexedImage& image,
                       const std::vector<std::array<std::uint8_t, 3>>& palette) {
  File f = open_file(path, "wb");
  PngErrorText error;
  if (!encode(f.get(), error, image.width, image.height, PNG_COLOR_TYPE_PALETTE, &palette, image.pixels.data(),
              static_cast<std::size_t>(image.width))) {
    throw AssetError(path.string() + ": cannot write PNG (" + error.text + ")");
  }
}

void write_rgb_png(const std::filesystem::path& path, const RgbImage& image) {
  File f = open_file(path, "wb");
  PngErrorText error;
  if (!encode(f.get(), error, image.width, image.height, PNG_COLOR_TYPE_RGB, nullptr, image.rgb.data(),
              static_cast<std::size_t>(image.width) * 3)) {
    throw AssetError(path.string() + ": cannot write PNG (" + error.text + ")");
  }
}

}  // namespace assets
