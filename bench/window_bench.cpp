// The window's own cost of showing a picture that changed in every row, drawn by the
// processor into a window surface (SurfaceScaler), at the window widths a desktop
// gives: mode 13h (indexed, through the palette) and 80-column text (RGB, blended
// across), both as the emulated VGA draws them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "host/picture.h"
#include "host/surface_scaler.h"
#include "pc/clock.h"
#include "pc/vga/vga.h"

namespace {

// Two pictures of the display that differ in every row: the second scrolled on by one
// row (of pixels, or of text), as a scroll or an animation shows it.
std::vector<host::PictureCopy> two_pictures(std::uint8_t mode) {
  pc::Clock clock;
  pc::Vga vga(clock);
  vga.power_on();
  vga.set_mode(mode);
  std::vector<host::PictureCopy> pictures(2);
  if (mode == 0x13) {
    auto mem = vga.graphics_memory();
    for (std::size_t i = 0; i < mem.size(); ++i) mem[i] = static_cast<std::uint8_t>((i % 320) / 7 + (i / 320) * 3);
  } else {
    // A page of text in a few colours, as the advert shows.
    auto mem = vga.text_memory();
    for (std::size_t i = 0; i + 1 < mem.size(); i += 2) {
      mem[i] = static_cast<std::uint8_t>(i % 7 == 0 ? ' ' : 'A' + i % 26);
      mem[i + 1] = static_cast<std::uint8_t>(1 + (i / 160) % 15);
    }
  }
  pictures[0].assign(vga.render_now());
  vga.write_crtc(0x0D, 80);  // start address, low byte: 320 pixels, or 80 cells, on
  pictures[1].assign(vga.render_now());
  return pictures;
}

void draw_changing(benchmark::State& state, std::uint8_t mode) {
  const auto surface_w = static_cast<std::uint32_t>(state.range(0));
  const std::uint32_t surface_h = surface_w * 3 / 4;
  const std::vector<host::PictureCopy> pictures = two_pictures(mode);
  std::vector<std::uint32_t> surface(std::size_t{surface_w} * surface_h);
  host::SurfaceScaler scaler;
  std::size_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        scaler.draw(pictures[n++ % 2].view(), {surface.data(), surface_w, surface_w, surface_h}, {16, 8, 0, 0}, false));
    benchmark::ClobberMemory();
  }
}

void BM_WindowMode13h(benchmark::State& state) { draw_changing(state, 0x13); }
void BM_WindowText80(benchmark::State& state) { draw_changing(state, 0x03); }
BENCHMARK(BM_WindowMode13h)->Arg(640)->Arg(960)->Arg(1280)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowText80)->Arg(640)->Arg(960)->Arg(1280)->Unit(benchmark::kMicrosecond);

}  // namespace
