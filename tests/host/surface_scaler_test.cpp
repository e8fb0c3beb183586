// The window's processor-drawn picture: the same pixels the recorder's sharp scaling
// makes, in every surface layout a video driver may hand out, and after a change only
// the rows that need it drawn again, with the same result as drawing everything.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "host/picture.h"
#include "host/surface_scaler.h"

namespace {

// A picture and the buffers its view points into.
struct TestPicture {
  std::uint32_t width = 0, height = 0;
  bool indexed = false;
  std::vector<std::uint8_t> indices, palette, rgb;

  static TestPicture random(std::uint32_t w, std::uint32_t h, bool indexed, std::uint32_t seed) {
    std::mt19937 gen(seed);
    TestPicture p{w, h, indexed, {}, {}, {}};
    if (indexed) {
      p.indices.resize(std::size_t{w} * h);
      // Runs of a colour, as pictures have, so both seams and flat areas are drawn.
      for (std::size_t i = 0; i < p.indices.size(); ++i)
        p.indices[i] = i % 3 == 0 ? static_cast<std::uint8_t>(gen() % 200) : p.indices[i - 1];
      p.palette.resize(768);
      for (auto& c : p.palette) c = static_cast<std::uint8_t>(gen());
    } else {
      p.rgb.resize(std::size_t{w} * h * 3);
      for (auto& c : p.rgb) c = static_cast<std::uint8_t>(gen());
    }
    p.update_rgb();
    return p;
  }
  void update_rgb() {
    if (!indexed) return;
    rgb.resize(indices.size() * 3);
    for (std::size_t i = 0; i < indices.size(); ++i)
      for (std::size_t c = 0; c < 3; ++c) rgb[i * 3 + c] = palette[indices[i] * 3u + c];
  }
  pc::VgaPicture view() const {
    pc::VgaPicture v;
    v.width = width;
    v.height = height;
    v.indexed = indexed;
    v.rgb = rgb;
    v.pixels = indexed ? std::span<const std::uint8_t>(indices) : std::span<const std::uint8_t>(rgb);
    if (indexed) v.palette = palette;
    return v;
  }
};

// A surface with a pitch wider than its rows, filled with a colour no drawing makes.
struct TestSurface {
  static constexpr std::uint32_t garbage = 0x5A5A5A5A;
  std::uint32_t width, height;
  std::size_t pitch;
  std::vector<std::uint32_t> pixels;
  TestSurface(std::uint32_t w, std::uint32_t h) : width(w), height(h), pitch(w + 7), pixels(pitch * h, garbage) {}
  host::Surface32 view() { return {pixels.data(), pitch, width, height}; }
  std::uint32_t at(std::uint32_t x, std::uint32_t y) const { return pixels[y * pitch + x]; }
};

std::uint32_t pixel(const std::uint8_t* rgb, const host::Pixel32Format& f) {
  return std::uint32_t{rgb[0]} << f.red_shift | std::uint32_t{rgb[1]} << f.green_shift |
         std::uint32_t{rgb[2]} << f.blue_shift | f.opaque;
}

// Given pictures of each kind the display makes, when each is drawn into surfaces of
// sizes that need integer, fractional and odd fits, in the pixel layouts X11 and other
// drivers hand out, then the picture area holds exactly SharpScaler's pixels (the
// recording's look) and everything around it is black.
TEST(SurfaceScaler, DrawsSharpScalersPixelsInEveryLayoutWithBlackAround) {
  struct Case {
    std::uint32_t picture_w, picture_h;
    bool indexed;
    std::uint32_t surface_w, surface_h;
  };
  const Case cases[] = {
      {320, 200, true, 960, 720},    // 3 x across, 3.6 x down
      {320, 200, true, 1280, 1024},  // bars above and below
      {320, 200, true, 1000, 700},   // bars at the sides, odd area
      {320, 200, true, 320, 240},    // smaller than twice
      {720, 400, false, 960, 720},   // 80-column text: blends across and down
      {360, 400, false, 1281, 961},  // 40-column text, odd sizes
      {720, 400, false, 640, 480},   // shrinking
  };
  const host::Pixel32Format formats[] = {
      {16, 8, 0, 0},            // XRGB8888, the X11 surface
      {0, 8, 16, 0xFF000000u},  // ABGR8888
      {24, 16, 8, 0x000000FFu}, // RGBA8888
  };
  std::uint32_t seed = 1;
  for (const Case& c : cases) {
    const TestPicture picture = TestPicture::random(c.picture_w, c.picture_h, c.indexed, seed++);
    const host::SurfaceRect area = host::picture_area(c.surface_w, c.surface_h);
    std::vector<std::uint8_t> expected(std::size_t{area.width} * area.height * 3);
    host::SharpScaler().scale(picture.width, picture.height, picture.rgb, area.width, area.height, expected);
    for (const host::Pixel32Format& f : formats) {
      SCOPED_TRACE(testing::Message() << c.picture_w << "x" << c.picture_h << " into " << c.surface_w << "x"
                                      << c.surface_h << ", red at " << int{f.red_shift});
      TestSurface surface(c.surface_w, c.surface_h);
      host::SurfaceScaler scaler;
      const host::SurfaceRect drawn = scaler.draw(picture.view(), surface.view(), f, false);
      EXPECT_EQ(drawn.width, c.surface_w);
      EXPECT_EQ(drawn.height, c.surface_h);
      int wrong = 0;
      for (std::uint32_t y = 0; y < c.surface_h && wrong < 5; ++y)
        for (std::uint32_t x = 0; x < c.surface_w && wrong < 5; ++x) {
          const bool inside = x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
          const std::uint32_t want =
              inside ? pixel(&expected[((y - area.y) * std::size_t{area.width} + (x - area.x)) * 3], f) : f.opaque;
          if (surface.at(x, y) != want) {
            ++wrong;
            ADD_FAILURE() << "at " << x << "," << y << (inside ? " (picture)" : " (border)") << ": " << std::hex
                          << surface.at(x, y) << " instead of " << want;
          }
        }
    }
  }
}

// Given a picture already drawn, when the next one differs in a pixel, a used or an
// unused palette entry, not at all, or in size, or the surface changes size, then the
// surface ends exactly as a fresh scaler drawing everything leaves it, every pixel that
// changed lies inside the part reported drawn, and a small change draws a small part.
TEST(SurfaceScaler, RedrawsOnlyWhatChangedWithTheSameResultAsAFullDraw) {
  const host::Pixel32Format f{16, 8, 0, 0};
  struct Step {
    const char* what;
    void (*change)(TestPicture&);
    std::uint32_t surface_w, surface_h;
    std::uint32_t max_rows_drawn;  // of the 720 (or more) of the surface
  };
  const Step steps[] = {
      {"first picture", [](TestPicture&) {}, 960, 720, 720},
      {"the same again", [](TestPicture&) {}, 960, 720, 0},
      {"one pixel of row 100", [](TestPicture& p) { p.indices[100 * 320 + 5] ^= 1; }, 960, 720, 6},
      {"the last row", [](TestPicture& p) { p.indices[199 * 320 + 319] ^= 1; }, 960, 720, 6},
      {"a palette entry no pixel uses", [](TestPicture& p) { p.palette[250 * 3] ^= 0x80; }, 960, 720, 0},
      {"a palette entry that is used", [](TestPicture& p) {
         p.palette[p.indices[150 * 320 + 7] * 3u + 1] ^= 0x80;
       }, 960, 720, 720},
      {"the window grows", [](TestPicture&) {}, 1280, 1024, 1024},
      {"a pixel after the resize", [](TestPicture& p) { p.indices[20 * 320] ^= 2; }, 1280, 1024, 8},
      {"text mode", [](TestPicture& p) { p = TestPicture::random(720, 400, false, 99); }, 1280, 1024, 1024},
      {"one text dot", [](TestPicture& p) { p.rgb[(200 * 720 + 360) * 3] ^= 0x40; }, 1280, 1024, 6},
      {"a window smaller than the picture", [](TestPicture&) {}, 640, 480, 480},
      {"text dots there, some never shown", [](TestPicture& p) {
         for (std::size_t x = 0; x < 720; x += 5) p.rgb[(300 * 720 + x) * 3 + 1] ^= 0x21;
       }, 640, 480, 3},
  };
  TestPicture picture = TestPicture::random(320, 200, true, 7);
  host::SurfaceScaler scaler;
  TestSurface surface(1, 1);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.change(picture);
    picture.update_rgb();
    if (surface.width != s.surface_w || surface.height != s.surface_h) surface = TestSurface(s.surface_w, s.surface_h);
    const std::vector<std::uint32_t> before = surface.pixels;
    const host::SurfaceRect drawn = scaler.draw(picture.view(), surface.view(), f, false);

    TestSurface fresh(s.surface_w, s.surface_h);
    host::SurfaceScaler().draw(picture.view(), fresh.view(), f, true);
    EXPECT_EQ(surface.pixels, fresh.pixels);
    EXPECT_LE(drawn.height, s.max_rows_drawn);
    for (std::uint32_t y = 0; y < surface.height; ++y)
      for (std::uint32_t x = 0; x < surface.width; ++x) {
        const bool inside = x >= drawn.x && x < drawn.x + drawn.width && y >= drawn.y && y < drawn.y + drawn.height;
        if (!inside && surface.at(x, y) != before[y * surface.pitch + x]) {
          ADD_FAILURE() << "pixel " << x << "," << y << " changed outside the part reported drawn";
          return;
        }
      }
  }
}

}  // namespace
