#include "host/surface_scaler.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace host {

namespace {

// All four 8-bit channels of two pixels blended at once, `w` of 256 of `b`, each rounded
// as SharpScaler rounds it: the even and the odd bytes each in 16-bit lanes, where a
// channel times 256 plus the rounding still fits.
inline std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
  const std::uint32_t v = 256 - w;
  const std::uint32_t even = (((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w + 0x00800080u) >> 8) & 0x00FF00FFu;
  const std::uint32_t odd = (((a >> 8) & 0x00FF00FFu) * v + ((b >> 8) & 0x00FF00FFu) * w + 0x00800080u) & 0xFF00FF00u;
  return even | odd;
}

// Two rows blended, `w` of 256 of `b`: byte by byte, as every byte is a channel (an
// opaque alpha stays opaque), so that the compiler can do many at once.
void blend_rows(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* out, std::size_t pixels,
                std::uint32_t w) {
  const auto* __restrict pa = reinterpret_cast<const std::uint8_t*>(a);
  const auto* __restrict pb = reinterpret_cast<const std::uint8_t*>(b);
  auto* __restrict po = reinterpret_cast<std::uint8_t*>(out);
  const auto wb = static_cast<std::uint16_t>(w), wa = static_cast<std::uint16_t>(256 - w);
  for (std::size_t i = 0, n = pixels * 4; i < n; ++i)
    po[i] = static_cast<std::uint8_t>((pa[i] * wa + pb[i] * wb + 128) >> 8);
}

// A few bytes compared in words, without a call.
inline bool same_bytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  for (; n >= 8; n -= 8, a += 8, b += 8) {
    std::uint64_t x = 0, y = 0;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return false;
  }
  for (; n > 0; --n)
    if (*a++ != *b++) return false;
  return true;
}

inline std::uint32_t pack(const std::uint8_t* rgb, const Pixel32Format& f) {
  return static_cast<std::uint32_t>(rgb[0]) << f.red_shift | static_cast<std::uint32_t>(rgb[1]) << f.green_shift |
         static_cast<std::uint32_t>(rgb[2]) << f.blue_shift | f.opaque;
}

void fill_rect(const Surface32& s, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
               std::uint32_t pixel) {
  for (std::uint32_t row = y; row < y + h; ++row) std::fill_n(s.pixels + row * s.pitch_pixels + x, w, pixel);
}

}  // namespace

SurfaceRect picture_area(std::uint32_t width, std::uint32_t height) {
  std::uint32_t w = width, h = width * 3 / 4;
  if (h > height) {
    h = height;
    w = height * 4 / 3;
  }
  return {(width - w) / 2, (height - h) / 2, w, h};
}

void copy_to_pixels32(const pc::VgaPicture& picture, const Surface32& surface, Pixel32Format format) {
  std::array<std::uint32_t, 256> lookup{};
  if (picture.indexed)
    for (std::size_t i = 0; i < 256; ++i) lookup[i] = pack(picture.palette.data() + i * 3, format);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    std::uint32_t* out = surface.pixels + y * surface.pitch_pixels;
    if (picture.indexed) {
      const std::uint8_t* src = picture.pixels.data() + std::size_t{y} * picture.width;
      for (std::uint32_t x = 0; x < picture.width; ++x) out[x] = lookup[src[x]];
    } else {
      const std::uint8_t* src = picture.rgb.data() + std::size_t{y} * picture.width * 3;
      for (std::uint32_t x = 0; x < picture.width; ++x) out[x] = pack(src + x * 3, format);
    }
  }
}

void SurfaceScaler::take_palette(std::span<const std::uint8_t> palette, bool everything) {
  for (std::size_t i = 0; i < 256; ++i) {
    const std::uint8_t* entry = palette.data() + i * 3;
    entry_changed_[i] = everything || std::memcmp(entry, last_palette_.data() + i * 3, 3) != 0;
    if (entry_changed_[i]) lookup_[i] = pack(entry, format_);
  }
  std::copy(palette.begin(), palette.begin() + 768, last_palette_.begin());
}

void SurfaceScaler::scale_stretch(const pc::VgaPicture& picture, std::uint32_t y, std::uint32_t x0, std::uint32_t x1,
                                  std::uint32_t* __restrict out) {
  const std::uint32_t* __restrict first = x_first_.data();
  const std::uint16_t* __restrict weight = x_weight_.data();
  if (picture.indexed) {
    // Straight through the palette: the row is never packed at its own size.
    const std::uint8_t* __restrict src = picture.pixels.data() + std::size_t{y} * picture.width;
    const std::uint32_t* __restrict lookup = lookup_.data();
    if (x_factor_ != 0) {
      // A whole multiple across, as the default window is: each dot repeated, no seams.
      // Stretches start and end on chunk edges, so on whole dots.
      auto repeat = [&]<std::uint32_t factor>(std::uint32_t k) {
        std::uint32_t* __restrict o = out + x0;
        for (std::uint32_t d = x0 / k, end = x1 / k; d < end; ++d, o += (factor ? factor : k)) {
          const std::uint32_t v = lookup[src[d]];
          for (std::uint32_t r = 0; r < (factor ? factor : k); ++r) o[r] = v;
        }
      };
      switch (x_factor_) {
        case 2: repeat.template operator()<2>(2); break;
        case 3: repeat.template operator()<3>(3); break;
        case 4: repeat.template operator()<4>(4); break;
        default: repeat.template operator()<0>(x_factor_); break;
      }
      return;
    }
    for (std::uint32_t x = x0; x < x1; ++x) {
      const std::uint32_t f = first[x], v = lookup[src[f]];
      out[x] = weight[x] == 0 ? v : blend(v, lookup[src[f + 1]], weight[x]);
    }
    return;
  }
  // The dots the stretch is made from, packed first.
  const std::uint32_t d0 = first[x0], d1 = std::min(picture.width, first[x1 - 1] + 2);
  const std::uint8_t* src = picture.rgb.data() + (std::size_t{y} * picture.width + d0) * 3;
  std::uint32_t* __restrict packed = packed_.data();
  if (format_ == Pixel32Format{16, 8, 0, 0}) {
    // X11's own layout, with the shifts known here.
    for (std::uint32_t d = d0; d < d1; ++d, src += 3)
      packed[d] = std::uint32_t{src[0]} << 16 | std::uint32_t{src[1]} << 8 | std::uint32_t{src[2]};
  } else {
    for (std::uint32_t d = d0; d < d1; ++d, src += 3) packed[d] = pack(src, format_);
  }
  // Without a branch: a blend of weight 0, or of a dot with its like, is the dot itself,
  // and text's seams come too irregularly to guess. (packed[w], read where the last dot
  // is taken whole, weighs nothing.)
  for (std::uint32_t x = x0; x < x1; ++x) out[x] = blend(packed[first[x]], packed[first[x] + 1], weight[x]);
}

void SurfaceScaler::find_stretches(const std::uint64_t* a, const std::uint64_t* b, const std::uint64_t* c,
                                   std::vector<Stretch>& out) const {
  out.clear();
  for (std::uint32_t word = 0; word < mask_words_; ++word) {
    std::uint64_t bits = a[word] | (b ? b[word] : 0) | (c ? c[word] : 0);
    while (bits != 0) {
      const auto from = static_cast<std::uint32_t>(std::countr_zero(bits));
      const auto run = static_cast<std::uint32_t>(std::countr_one(bits >> from));
      const std::uint32_t first = word * 64 + from, last = first + run - 1;
      const std::uint32_t x0 = chunk_dots_out_[first].first, x1 = chunk_dots_out_[last].second;
      // A run that goes on in the next word, or chunks no window dot is made from.
      if (!out.empty() && out.back().x1 >= x0)
        out.back().x1 = std::max(out.back().x1, x1);
      else if (x0 < x1)
        out.push_back({x0, x1});
      bits = run + from >= 64 ? 0 : bits & (~std::uint64_t{0} << (from + run));
    }
  }
}

const std::uint32_t* SurfaceScaler::scaled_row(const pc::VgaPicture& picture, std::uint32_t y) {
  for (std::size_t i = 0; i < 2; ++i)
    if (scaled_of_[i] == y) {
      last_used_ = i;
      return scaled_[i].data();
    }
  // The one not used last goes: a blend asks for its second row right after its first.
  const std::size_t slot = 1 - last_used_;
  // Only where a window row made from it is written: where it or a neighbour changed.
  const std::uint64_t* here = chunk_changed_.data() + std::size_t{y} * mask_words_;
  find_stretches(here, y > 0 ? here - mask_words_ : nullptr, y + 1 < picture.height ? here + mask_words_ : nullptr,
                 scale_stretches_);
  std::uint32_t* out = scaled_[slot].data();
  for (const Stretch& s : scale_stretches_) scale_stretch(picture, y, s.x0, s.x1, out);
  scaled_of_[slot] = y;
  last_used_ = slot;
  return out;
}

void SurfaceScaler::lay_out(const pc::VgaPicture& picture, const Surface32& surface, Pixel32Format format) {
  const std::uint32_t w = picture.width, h = picture.height;
  surface_w_ = surface.width;
  surface_h_ = surface.height;
  format_ = format;
  picture_w_ = w;
  picture_h_ = h;
  indexed_ = picture.indexed;
  const SurfaceRect area = picture_area(surface.width, surface.height);
  if (area.width != area_.width || area.height != area_.height || w != taps_w_ || h != taps_h_) {
    const std::vector<SharpTap> x_taps = sharp_taps(w, area.width);
    x_first_.resize(x_taps.size());
    x_weight_.resize(x_taps.size());
    chunks_ = (w + chunk_dots - 1) / chunk_dots;
    chunk_dots_out_.assign(chunks_, {UINT32_MAX, 0});
    auto depends_on = [&](std::uint32_t dot, std::uint32_t x) {
      auto& span = chunk_dots_out_[dot / chunk_dots];
      span.first = std::min(span.first, x);
      span.second = std::max(span.second, x + 1);
    };
    for (std::uint32_t x = 0; x < x_taps.size(); ++x) {
      x_first_[x] = x_taps[x].first;
      x_weight_[x] = static_cast<std::uint16_t>(x_taps[x].weight);
      depends_on(x_taps[x].first, x);
      // A blend is always of a dot and the next.
      if (x_taps[x].weight != 0) depends_on(x_taps[x].second, x);
    }
    // A chunk no window dot is made from (a shrunk picture) gets an empty stretch where
    // it lies, so stretches stay in order.
    for (std::uint32_t c = 0; c < chunks_; ++c)
      if (chunk_dots_out_[c].first >= chunk_dots_out_[c].second) {
        const std::uint32_t at = c > 0 ? chunk_dots_out_[c - 1].second : 0;
        chunk_dots_out_[c] = {at, at};
      }
    mask_words_ = (chunks_ + 63) / 64;
    x_factor_ = area.width % w == 0 ? area.width / w : 0;
    y_taps_ = sharp_taps(h, area.height);
    taps_w_ = w;
    taps_h_ = h;
  }
  area_ = area;
  packed_.assign(w + 1, 0);
  for (auto& row : scaled_) row.resize(area.width);
  // Black around the picture.
  const std::uint32_t black = format.opaque;
  fill_rect(surface, 0, 0, surface.width, area.y, black);
  fill_rect(surface, 0, area.y + area.height, surface.width, surface.height - area.y - area.height, black);
  fill_rect(surface, 0, area.y, area.x, area.height, black);
  fill_rect(surface, area.x + area.width, area.y, surface.width - area.x - area.width, area.height, black);
}

void SurfaceScaler::find_changes(const pc::VgaPicture& picture, bool everything) {
  const std::uint32_t w = picture.width, h = picture.height;
  const std::size_t dot_bytes = picture.indexed ? 1 : 3;
  const std::size_t row_bytes = w * dot_bytes;
  const std::uint8_t* pixels = picture.indexed ? picture.pixels.data() : picture.rgb.data();
  if (picture.indexed) take_palette(picture.palette, everything);
  row_changed_.assign(h, everything);
  chunk_changed_.assign(std::size_t{h} * mask_words_, 0);
  if (everything) {
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t c = 0; c < chunks_; ++c) chunk_changed_[y * mask_words_ + c / 64] |= std::uint64_t{1} << (c % 64);
    last_pixels_.assign(pixels, pixels + row_bytes * h);
    return;
  }
  const bool any_entry =
      picture.indexed && std::find(entry_changed_.begin(), entry_changed_.end(), true) != entry_changed_.end();
  const std::size_t chunk_bytes = std::size_t{chunk_dots} * dot_bytes;  // 8 or 24: whole words
  if (!any_entry && w % chunk_dots == 0) {
    // One pass over the picture, which has just come from the guest's core: a chunk's
    // words compared without a branch, and a row that differs anywhere kept whole.
    auto compare = [&]<std::size_t words>() {
      for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = pixels + y * row_bytes;
        std::uint8_t* was = last_pixels_.data() + y * row_bytes;
        std::uint64_t* changed = chunk_changed_.data() + std::size_t{y} * mask_words_;
        std::uint64_t any = 0;
        for (std::uint32_t c = 0; c < chunks_; ++c) {
          std::uint64_t diff = 0;
          for (std::size_t k = 0; k < words; ++k) {
            std::uint64_t a = 0, b = 0;
            std::memcpy(&a, row + (c * words + k) * 8, 8);
            std::memcpy(&b, was + (c * words + k) * 8, 8);
            diff |= a ^ b;
          }
          const std::uint64_t bit = std::uint64_t{diff != 0} << (c % 64);
          changed[c / 64] |= bit;
          any |= bit;
        }
        row_changed_[y] = any != 0;
        if (any != 0) std::memcpy(was, row, row_bytes);
      }
    };
    if (chunk_bytes == 8)
      compare.template operator()<1>();
    else
      compare.template operator()<3>();
    return;
  }
  // The general case (a palette change, an odd width): each chunk compared with what
  // was drawn, and kept where it differs.
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = pixels + y * row_bytes;
    std::uint8_t* was = last_pixels_.data() + y * row_bytes;
    std::uint64_t* changed = chunk_changed_.data() + std::size_t{y} * mask_words_;
    bool any = false;
    for (std::uint32_t c = 0; c < chunks_; ++c) {
      const std::size_t from = std::size_t{c} * chunk_dots, to = std::min<std::size_t>(from + chunk_dots, w);
      const std::size_t at = from * dot_bytes, bytes = (to - from) * dot_bytes;
      bool differs = !same_bytes(row + at, was + at, bytes);
      if (differs) std::memcpy(was + at, row + at, bytes);
      // A palette change shows wherever a changed entry is used.
      for (std::size_t x = from; any_entry && !differs && x < to; ++x) differs = entry_changed_[row[x]];
      if (differs) {
        changed[c / 64] |= std::uint64_t{1} << (c % 64);
        any = true;
      }
    }
    row_changed_[y] = any;
  }
}

SurfaceRect SurfaceScaler::draw(const pc::VgaPicture& picture, const Surface32& surface, Pixel32Format format,
                                bool everything) {
  if (surface.width == 0 || surface.height == 0 || picture.width == 0 || picture.height == 0) return {};
  const std::size_t pixel_bytes = std::size_t{picture.width} * picture.height * (picture.indexed ? 1 : 3);
  everything = everything || surface.width != surface_w_ || surface.height != surface_h_ || !(format == format_) ||
               picture.width != picture_w_ || picture.height != picture_h_ || picture.indexed != indexed_ ||
               last_pixels_.size() != pixel_bytes;
  if (everything) lay_out(picture, surface, format);
  if (area_.empty()) return everything ? SurfaceRect{0, 0, surface.width, surface.height} : SurfaceRect{};
  find_changes(picture, everything);

  // Each window row is made from one or two picture rows, and each stretch of it from
  // chunks of them: only the stretches whose chunks changed are written. The display
  // reads the surface after every present, so every line written here is one it has
  // to give up first: writing less is what makes this cheap.
  scaled_of_ = {UINT32_MAX, UINT32_MAX};
  std::uint32_t top = UINT32_MAX, bottom = 0, left = UINT32_MAX, right = 0;
  // Consecutive window rows mostly come from the same picture rows: their stretches too.
  std::uint32_t stretches_of = UINT32_MAX, stretches_with = UINT32_MAX;
  for (std::uint32_t y = 0; y < area_.height; ++y) {
    const SharpTap& t = y_taps_[y];
    const bool blended = t.weight != 0;
    if (!row_changed_[t.first] && !(blended && row_changed_[t.second])) continue;
    const std::uint32_t with = blended ? t.second : UINT32_MAX;
    if (t.first != stretches_of || with != stretches_with) {
      const std::uint64_t* changed = chunk_changed_.data() + std::size_t{t.first} * mask_words_;
      find_stretches(changed, blended ? chunk_changed_.data() + std::size_t{t.second} * mask_words_ : nullptr, nullptr,
                     draw_stretches_);
      stretches_of = t.first;
      stretches_with = with;
    }
    const std::uint32_t* a = scaled_row(picture, t.first);
    const std::uint32_t* b = blended ? scaled_row(picture, t.second) : nullptr;
    std::uint32_t* out = surface.pixels + (area_.y + y) * surface.pitch_pixels + area_.x;
    for (const Stretch& s : draw_stretches_) {
      if (blended)
        blend_rows(a + s.x0, b + s.x0, out + s.x0, s.x1 - s.x0, t.weight);
      else
        std::memcpy(out + s.x0, a + s.x0, (s.x1 - s.x0) * sizeof(std::uint32_t));
    }
    if (!draw_stretches_.empty()) {
      left = std::min(left, draw_stretches_.front().x0);
      right = std::max(right, draw_stretches_.back().x1);
      top = std::min(top, y);
      bottom = y + 1;
    }
  }
  if (everything) return {0, 0, surface.width, surface.height};
  if (top == UINT32_MAX) return {};
  return {area_.x + left, area_.y + top, right - left, bottom - top};
}

}  // namespace host
