#include "host/png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace host {

namespace {

// Dumps are written at 70 a second of virtual time: favour speed over size.
constexpr int compression_level = 3;

void on_png_error(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  if (text) *text = message;
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

}  // namespace

std::string write_png(const std::string& path, const pc::VgaPicture& picture) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return path + ": " + std::strerror(errno);

  std::string error;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(file);
    return path + ": out of memory";
  }
  // Everything libpng may jump over lives outside this function's frame or is trivial.
  std::vector<png_bytep> rows(picture.height);
  std::vector<png_color> palette(256);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return path + ": " + (error.empty() ? "PNG error" : error);
  }
  png_init_io(png, file);
  png_set_compression_level(png, compression_level);
  const auto* data = const_cast<png_bytep>(picture.pixels.data());
  if (picture.indexed) {
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    for (std::size_t i = 0; i < 256; ++i)
      palette[i] = {picture.palette[i * 3], picture.palette[i * 3 + 1], picture.palette[i * 3 + 2]};
    png_set_PLTE(png, info, palette.data(), 256);
    for (std::uint32_t y = 0; y < picture.height; ++y) rows[y] = const_cast<png_bytep>(data + y * picture.width);
  } else {
    const auto* rgb = const_cast<png_bytep>(picture.rgb.data());
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    for (std::uint32_t y = 0; y < picture.height; ++y) rows[y] = const_cast<png_bytep>(rgb + y * picture.width * 3);
  }
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(file) != 0) return path + ": " + std::strerror(errno);
  return {};
}

}  // namespace host
