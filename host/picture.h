// The pictures the emulated display shows, as the host's outputs need them: a copy
// that outlives the VGA's buffers, the numbering of pictures that differ from the one
// before (for the trace's frame lines and the frame dumps), and the sharp 4:3 scaling
// that the recorder uses.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "pc/vga/vga.h"

namespace host {

struct PictureCopy {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool indexed = false;
  std::vector<std::uint8_t> rgb;
  std::vector<std::uint8_t> indices;  // indexed only
  std::vector<std::uint8_t> palette;  // indexed only: 256 x RGB

  void assign(const pc::VgaPicture& p);
  // Only what showing it needs: the indices and palette of an indexed picture (its `rgb`
  // stays empty), the RGB of any other. No allocation once the buffers have grown.
  void assign_for_display(const pc::VgaPicture& p);
  pc::VgaPicture view() const;
};

// crc32 (zlib's) of the picture's RGB bytes.
std::uint32_t picture_crc(const pc::VgaPicture& p);

// Fans every picture out to the host's outputs; numbers the ones that differ from the
// one before (from 1) and hands only those to `on_new`.
class PictureFanout final : public pc::VgaPictureSink {
 public:
  using NewPicture = std::function<void(pc::TimePs at_ps, std::uint64_t number, const pc::VgaPicture&)>;
  using AnyPicture = std::function<void(pc::TimePs at_ps, std::uint64_t frame, const pc::VgaPicture&)>;

  void add_new_picture_handler(NewPicture f) { on_new_.push_back(std::move(f)); }
  void add_every_picture_handler(AnyPicture f) { on_every_.push_back(std::move(f)); }
  bool empty() const { return on_new_.empty() && on_every_.empty(); }
  std::uint64_t pictures_shown() const { return number_; }
  // Whether `p` differs from the last picture numbered (always, before the first).
  bool differs_from_last(const pc::VgaPicture& p) const;

  void picture(pc::TimePs at_ps, std::uint64_t frame, const pc::VgaPicture& p) override;

 private:
  std::vector<NewPicture> on_new_;
  std::vector<AnyPicture> on_every_;
  std::uint64_t number_ = 0;
  std::uint32_t last_width_ = 0;
  std::uint32_t last_height_ = 0;
  std::vector<std::uint8_t> last_rgb_;
};

// One output dot (or line) of the sharp scaling below: a blend of two neighbouring
// source dots, `weight` of 256 of the second; 0 where the dot lies inside one source dot.
struct SharpTap {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::uint32_t weight = 0;
};
// The taps of `out` dots across `in` source dots.
std::vector<SharpTap> sharp_taps(std::uint32_t in, std::uint32_t out);

// Scales an RGB picture to a 4:3 canvas keeping pixels crisp: as if each pixel were first
// repeated an integer number of times (to at least the canvas size), then the result
// smoothly resized. Only the seams between source pixels get blended.
class SharpScaler {
 public:
  void scale(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb, std::uint32_t out_width,
             std::uint32_t out_height, std::span<std::uint8_t> out);

 private:
  std::uint32_t in_w_ = 0, in_h_ = 0, out_w_ = 0, out_h_ = 0;
  std::vector<SharpTap> x_taps_, y_taps_;
};

}  // namespace host
