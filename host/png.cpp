/*
 * Writes a picture as a PNG, with its palette when it is indexed and as plain RGB otherwise, and
 * turns the writer's outcome into a message.
 */
#include "host/png.h"

#include "png/png_file.h"

namespace host {

namespace {
// Dumps are written at 70 a second of virtual time: favour speed over size.
constexpr int compression_level = 3;
}  // namespace

std::string write_png(const std::string& path, const pc::VgaPicture& picture) {
  png_file::Picture out;
  out.width = picture.width;
  out.height = picture.height;
  if (picture.indexed) {
    out.colour = png_file::Colour::indexed;
    out.pixels = picture.pixels;
    out.palette = picture.palette;
  } else {
    out.colour = png_file::Colour::rgb;
    out.pixels = picture.rgb;
  }
  const png_file::Outcome written = png_file::write(path, out, compression_level);
  switch (written.failure) {
    case png_file::Failure::none:
      return {};
    case png_file::Failure::out_of_memory:
      return path + ": out of memory";
    // The detail may be empty here, and a bare path would tell the user nothing.
    case png_file::Failure::libpng:
      return path + ": " + (written.detail.empty() ? "PNG error" : written.detail);
    // Other failures are described by their detail alone.
    default:
      return path + ": " + written.detail;
  }
}

}  // namespace host
