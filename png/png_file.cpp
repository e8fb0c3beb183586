/*
 * Writes pictures as 8-bit palette or RGB PNGs and reads index-storing PNGs back to one byte per
 * pixel. The outer functions open and close the file, own the vectors and strings, and turn
 * results into outcomes; the inner two make the libpng calls. A libpng error stores its message in
 * the caller's string, then jumps back into the inner function, which frees libpng's structures
 * and returns false.
 */
#include "png/png_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace png_file {

namespace {

// libpng reports errors by longjmp; the message is kept where the jump lands.
void on_png_error(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  if (text) *text = message;
  // libpng requires that an error handler never return to it.
  png_longjmp(png, 1);
}

// Without this handler libpng would print warnings to standard error.
void on_png_warning(png_structp, png_const_charp) {}

std::string system_reason() { return std::strerror(errno); }

// The libpng part of writing. Everything libpng may jump over is owned by the caller
// or trivial; false on a libpng error, with its message in `error`.
bool encode(std::FILE* file, const Picture& picture, int compression_level, std::vector<png_bytep>& rows,
            std::vector<png_color>& palette, std::string& error, bool& set_up) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  set_up = png && info;
  if (!set_up) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Errors in the calls below land here. A jump runs no destructors, so the vectors and the
  // message live in the caller.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, compression_level);
  const bool indexed = picture.colour == Colour::indexed;
  png_set_IHDR(png, info, picture.width, picture.height, 8, indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (indexed) {
    // An incomplete last triple is dropped: 7 bytes give 2 colours.
    for (std::size_t i = 0; i + 2 < picture.palette.size() && palette.size() < 256; i += 3)
      palette.push_back({picture.palette[i], picture.palette[i + 1], picture.palette[i + 2]});
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  }
  // At width 320 a row takes 320 bytes indexed or 960 in RGB; pixels must hold this times height.
  const std::size_t stride = static_cast<std::size_t>(picture.width) * (indexed ? 1 : 3);
  auto* data = const_cast<png_bytep>(picture.pixels.data());
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = data + y * stride;
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The libpng part of reading; false on a libpng error. The indices are filled only for
// a kind that stores them.
bool decode(std::FILE* file, IndexedPicture& out, std::vector<png_bytep>& rows, std::string& error) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  const int colour_type = png_get_color_type(png, info);
  const int bit_depth = png_get_bit_depth(png, info);
  if ((colour_type == PNG_COLOR_TYPE_PALETTE || colour_type == PNG_COLOR_TYPE_GRAY) && bit_depth <= 8) {
    // Unpacks without scaling: a 4-bit pair 0x3A becomes 3 and 10.
    if (bit_depth < 8) png_set_packing(png);
    png_set_interlace_handling(png);
    // Must precede the row size query, which then counts unpacked bytes: 320 pixels at 4 bits give
    // 320, not 160.
    png_read_update_info(png, info);
    const std::size_t stride = png_get_rowbytes(png, info);
    // Sized before the row pointers are taken, since reallocation would leave them dangling.
    out.indices.assign(stride * out.height, 0);
    rows.resize(out.height);
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = out.indices.data() + y * stride;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

Outcome write(const std::filesystem::path& path, const Picture& picture, int compression_level) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return {Failure::cannot_open, system_reason()};
  std::vector<png_bytep> rows(picture.height);
  std::vector<png_color> palette;
  // Room for the largest palette, so encode's push_back never reallocates.
  palette.reserve(256);
  std::string error;
  bool set_up = false;
  if (!encode(file, picture, compression_level, rows, palette, error, set_up)) {
    std::fclose(file);
    // set_up tells a failed start from an error during encoding.
    return set_up ? Outcome{Failure::libpng, error} : Outcome{Failure::out_of_memory, {}};
  }
  // Closing flushes buffered bytes, so a full disk may show only here.
  if (std::fclose(file) != 0) return {Failure::cannot_close, system_reason()};
  return {};
}

IndexedPicture read_indexed(const std::filesystem::path& path) {
  IndexedPicture out;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    out.outcome = {Failure::cannot_open, system_reason()};
    return out;
  }
  unsigned char signature[8] = {};
  if (std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    std::fclose(file);
    out.outcome = {Failure::not_png, {}};
    return out;
  }
  // libpng checks the signature itself, so it must start from byte 0.
  std::rewind(file);
  std::vector<png_bytep> rows;
  std::string error;
  const bool decoded = decode(file, out, rows, error);
  std::fclose(file);
  if (!decoded) {
    // Drops the size and any rows stored before the error.
    out = {};
    out.outcome = {Failure::libpng, error};
  } else if (out.indices.empty() && out.width > 0 && out.height > 0) {
    // decode succeeds without filling indices for truecolour or 16-bit grey.
    out.outcome = {Failure::not_indexed, {}};
  }
  return out;
}

}  // namespace png_file
