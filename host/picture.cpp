/*
 * Copies pictures out of the display's buffers, tells which of them changed, and resizes them to a
 * requested size. PictureFanout keeps the RGB of the last numbered picture and compares the next
 * one against it. SharpScaler works from taps computed once for each axis and kept while the sizes
 * stay the same; it blends across a row first, then between two such rows.
 */
#include "host/picture.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host {

void PictureCopy::assign(const pc::VgaPicture& p) {
  width = p.width;
  height = p.height;
  indexed = p.indexed;
  rgb.assign(p.rgb.begin(), p.rgb.end());
  if (p.indexed) {
    indices.assign(p.pixels.begin(), p.pixels.end());
    palette.assign(p.palette.begin(), p.palette.end());
  } else {
    // Cleared so that nothing of an earlier indexed picture stays behind.
    indices.clear();
    palette.clear();
  }
}

void PictureCopy::assign_for_display(const pc::VgaPicture& p) {
  width = p.width;
  height = p.height;
  indexed = p.indexed;
  if (p.indexed) {
    // Old RGB left here would be paired by view() with the new indices.
    rgb.clear();
    indices.assign(p.pixels.begin(), p.pixels.end());
    palette.assign(p.palette.begin(), p.palette.end());
  } else {
    rgb.assign(p.rgb.begin(), p.rgb.end());
    indices.clear();
    palette.clear();
  }
}

// The pixel span points into this object's vectors, so the view holds only until the next assign
// or the end of the copy. After assign_for_display an indexed view has no RGB, so picture_crc and
// differs_from_last are of no use on it.
pc::VgaPicture PictureCopy::view() const {
  pc::VgaPicture p;
  p.width = width;
  p.height = height;
  p.indexed = indexed;
  p.rgb = rgb;
  p.pixels = indexed ? std::span<const std::uint8_t>(indices) : std::span<const std::uint8_t>(rgb);
  if (indexed) p.palette = palette;
  return p;
}

std::uint32_t picture_crc(const pc::VgaPicture& p) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most uInt bytes a call; a picture is far below that.
  crc = crc32(crc, p.rgb.data(), static_cast<uInt>(p.rgb.size()));
  return static_cast<std::uint32_t>(crc);
}

bool PictureFanout::differs_from_last(const pc::VgaPicture& p) const {
  if (number_ == 0) return true;
  // The byte counts must match before memcmp reads both buffers. The dimensions are compared too,
  // since 320x200 and 200x320 hold equally many bytes.
  return !(p.width == last_width_ && p.height == last_height_ && p.rgb.size() == last_rgb_.size() &&
           std::memcmp(p.rgb.data(), last_rgb_.data(), last_rgb_.size()) == 0);
}

void PictureFanout::picture(pc::TimePs at_ps, std::uint64_t frame, const pc::VgaPicture& p) {
  // Without a new-picture handler the compare and the copy are skipped, and the number stays 0.
  if (!on_new_.empty()) {
    if (differs_from_last(p)) {
      ++number_;
      last_width_ = p.width;
      last_height_ = p.height;
      last_rgb_.assign(p.rgb.begin(), p.rgb.end());
      for (auto& f : on_new_) f(at_ps, number_, p);
    }
  }
  for (auto& f : on_every_) f(at_ps, frame, p);
}

std::vector<SharpTap> sharp_taps(std::uint32_t in, std::uint32_t out) {
  std::vector<SharpTap> t(out);
  const std::uint32_t k = std::max<std::uint32_t>(1, (out + in - 1) / in);  // integer prescale
  const double step = static_cast<double>(in) * k / out;
  const std::uint32_t last_texel = in * k - 1;
  for (std::uint32_t x = 0; x < out; ++x) {
    // Position in the prescaled picture, texel centres at integers.
    const double u = std::max(0.0, (x + 0.5) * step - 0.5);
    const auto texel = std::min(static_cast<std::uint32_t>(u), last_texel);
    const double frac = u - texel;
    const std::uint32_t next = std::min(texel + 1, last_texel);
    t[x].first = texel / k;
    t[x].second = next / k;
    t[x].weight = t[x].first == t[x].second ? 0 : static_cast<std::uint32_t>(std::lround(frac * 256));
  }
  return t;
}

void SharpScaler::scale(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb,
                        std::uint32_t out_width, std::uint32_t out_height, std::span<std::uint8_t> out) {
  if (width != in_w_ || height != in_h_ || out_width != out_w_ || out_height != out_h_) {
    x_taps_ = sharp_taps(width, out_width);
    y_taps_ = sharp_taps(height, out_height);
    in_w_ = width;
    in_h_ = height;
    out_w_ = out_width;
    out_h_ = out_height;
  }
  std::vector<std::uint8_t> row(static_cast<std::size_t>(out_width) * 3);
  std::vector<std::uint8_t> row2(row.size());
  auto horizontal = [&](std::uint32_t y, std::vector<std::uint8_t>& dst) {
    const std::uint8_t* src = rgb.data() + static_cast<std::size_t>(y) * width * 3;
    for (std::uint32_t x = 0; x < out_width; ++x) {
      const SharpTap& t = x_taps_[x];
      const std::uint8_t* a = src + t.first * 3;
      const std::uint8_t* b = src + t.second * 3;
      for (int c = 0; c < 3; ++c)
        dst[x * 3 + static_cast<std::uint32_t>(c)] =
            static_cast<std::uint8_t>((a[c] * (256 - t.weight) + b[c] * t.weight + 128) >> 8);
    }
  };
  // Which source line each buffer holds; UINT32_MAX means none yet.
  std::uint32_t row_of = UINT32_MAX, row2_of = UINT32_MAX;
  for (std::uint32_t y = 0; y < out_height; ++y) {
    const SharpTap& t = y_taps_[y];
    if (row_of != t.first) {
      // Going down the picture, the second line of one blend becomes the first of a later one, so
      // the swap saves computing it again.
      if (row2_of == t.first) {
        std::swap(row, row2);
        std::swap(row_of, row2_of);
      } else {
        horizontal(t.first, row);
        row_of = t.first;
      }
    }
    std::uint8_t* dst = out.data() + static_cast<std::size_t>(y) * out_width * 3;
    if (t.weight == 0) {
      std::memcpy(dst, row.data(), row.size());
      continue;
    }
    if (row2_of != t.second) {
      horizontal(t.second, row2);
      row2_of = t.second;
    }
    // Adding 128 rounds to nearest: 0 and 255 at weight 100 give 25628 >> 8 = 100.
    for (std::size_t i = 0; i < row.size(); ++i)
      dst[i] = static_cast<std::uint8_t>((row[i] * (256 - t.weight) + row2[i] * t.weight + 128) >> 8);
  }
}

}  // namespace host
