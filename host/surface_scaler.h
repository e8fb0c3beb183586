// The window's picture drawn by the processor into 32-bit pixels (a window surface):
// the same sharp 4:3 scaling as SharpScaler, a palette lookup straight from the indexed
// mode 13h picture, and only the window rows that depend on picture rows that changed
// drawn again. Where the only GL is a software rasteriser this costs a small part of
// what a texture, a render target and a smooth fit through that rasteriser cost.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "host/picture.h"
#include "pc/vga/vga.h"

namespace host {

// Where a 32-bit pixel keeps its colours: each an 8-bit channel at a multiple of 8 bits.
// `opaque` are the bits set in every pixel (an alpha channel's), 0 for none.
struct Pixel32Format {
  std::uint8_t red_shift = 16;
  std::uint8_t green_shift = 8;
  std::uint8_t blue_shift = 0;
  std::uint32_t opaque = 0;
  bool operator==(const Pixel32Format&) const = default;
};

struct Surface32 {
  std::uint32_t* pixels = nullptr;
  std::size_t pitch_pixels = 0;  // pixels from one row to the next
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct SurfaceRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width == 0 || height == 0; }
};

// The largest 4:3 area of a width x height window, centred: both 320 x 200 and 720 x 400
// fill it, as they filled a CRT.
SurfaceRect picture_area(std::uint32_t width, std::uint32_t height);

// `picture` at its own size into `surface` (at least as large): a texture's upload.
void copy_to_pixels32(const pc::VgaPicture& picture, const Surface32& surface, Pixel32Format format);

class SurfaceScaler {
 public:
  // Draws `picture` (its indices and palette when indexed, its RGB otherwise) into the
  // largest 4:3 area of `surface`, black around it. Unless `everything`, the surface is
  // taken to still hold the last picture drawn, when it has the same size and format,
  // and only what differs from it is drawn. Returns the part of the surface drawn.
  SurfaceRect draw(const pc::VgaPicture& picture, const Surface32& surface, Pixel32Format format, bool everything);

 private:
  // Picture dots are compared in chunks this wide: small enough that a change writes
  // little more than the window dots it moves, large enough to keep the bookkeeping cheap.
  static constexpr std::uint32_t chunk_dots = 8;

  void lay_out(const pc::VgaPicture& picture, const Surface32& surface, Pixel32Format format);
  void find_changes(const pc::VgaPicture& picture, bool everything);
  void take_palette(std::span<const std::uint8_t> palette, bool everything);
  void scale_stretch(const pc::VgaPicture& picture, std::uint32_t y, std::uint32_t x0, std::uint32_t x1,
                     std::uint32_t* out);
  const std::uint32_t* scaled_row(const pc::VgaPicture& picture, std::uint32_t y);
  // The window dots [x0, x1) of the area made from chunks changed in any of up to three
  // picture rows (their chunk masks; `b`, `c` may be null), as stretches in order.
  struct Stretch {
    std::uint32_t x0 = 0, x1 = 0;
  };
  void find_stretches(const std::uint64_t* a, const std::uint64_t* b, const std::uint64_t* c,
                      std::vector<Stretch>& out) const;

  // What the surface holds.
  std::uint32_t surface_w_ = 0, surface_h_ = 0;
  Pixel32Format format_{};
  std::uint32_t picture_w_ = 0, picture_h_ = 0;
  bool indexed_ = false;
  std::vector<std::uint8_t> last_pixels_;  // indices, or RGB
  std::array<std::uint8_t, 768> last_palette_{};
  SurfaceRect area_{};
  // Across: each window dot from picture dot `x_first_`, blended with the next by
  // `x_weight_` (of 256) where it lies on a seam.
  std::vector<std::uint32_t> x_first_;
  std::vector<std::uint16_t> x_weight_;
  std::uint32_t x_factor_ = 0;  // the area's width a whole multiple of the picture's; 0 if not
  std::vector<SharpTap> y_taps_;
  std::uint32_t taps_w_ = 0, taps_h_ = 0;  // the picture size they were made for

  std::array<std::uint32_t, 256> lookup_{};  // palette entry -> pixel
  std::array<bool, 256> entry_changed_{};
  std::uint32_t chunks_ = 0;  // across a picture row
  // The window dots [first, second) of the area made (in part) from each chunk.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> chunk_dots_out_;
  std::vector<bool> row_changed_;
  std::uint32_t mask_words_ = 0;  // 64 chunks a word
  std::vector<std::uint64_t> chunk_changed_;  // picture row by row, a bit a chunk
  std::vector<std::uint32_t> packed_;  // RGB picture dots as pixels, by dot
  // The two picture rows last scaled across, as a vertical blend needs both.
  std::array<std::vector<std::uint32_t>, 2> scaled_;
  std::array<std::uint32_t, 2> scaled_of_{};
  std::size_t last_used_ = 0;
  std::vector<Stretch> scale_stretches_, draw_stretches_;
};

}  // namespace host
