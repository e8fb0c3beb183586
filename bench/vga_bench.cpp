// Cost of drawing one whole frame of the emulated display: 400 scan lines of text
// (720 dots, panned, so 81 cells a line) or 200 rows of mode 13h, plus the retrace events.
#include <benchmark/benchmark.h>

#include "pc/vga/vga.h"

namespace {

struct NullSink final : pc::VgaPictureSink {
  std::uint64_t pictures = 0;
  void picture(pc::TimePs, std::uint64_t, const pc::VgaPicture& p) override {
    pictures += p.rgb.size() > 0;
  }
};

void run_frames(benchmark::State& state, std::uint8_t mode) {
  pc::Clock clock;
  pc::Vga vga(clock);
  NullSink sink;
  vga.set_picture_sink(&sink);
  vga.power_on();
  vga.set_mode(mode);
  if (mode == 0x13) {
    auto mem = vga.graphics_memory();
    for (std::size_t i = 0; i < mem.size(); ++i) mem[i] = static_cast<std::uint8_t>(i * 7);
  } else {
    auto mem = vga.text_memory();
    for (std::size_t i = 0; i < mem.size(); ++i) mem[i] = static_cast<std::uint8_t>(i * 13 + 5);
    (void)vga.read8(0x3DA);
    vga.write8(0x3C0, 0x33);
    vga.write8(0x3C0, 0x03);  // panned: the extra cell on every line
  }
  pc::TimePs t = 0;
  for (auto _ : state) {
    // A program that writes video memory every frame: the frame is drawn, not reused.
    if (mode == 0x13)
      benchmark::DoNotOptimize(vga.graphics_memory().data());
    else
      benchmark::DoNotOptimize(vga.text_memory().data());
    t += pc::Vga::frame_ps;
    while (clock.next_event_ps() <= t) {
      clock.advance_to(clock.next_event_ps());
      clock.take_due_event();
      vga.on_event();
    }
  }
  benchmark::DoNotOptimize(sink.pictures);
  state.SetItemsProcessed(state.iterations());
}

void BM_VgaFrameMode13h(benchmark::State& state) { run_frames(state, 0x13); }
void BM_VgaFrameText80(benchmark::State& state) { run_frames(state, 0x03); }
void BM_VgaFrameText40(benchmark::State& state) { run_frames(state, 0x00); }

// A program that only waits: nothing changes, the last frame is shown again.
void BM_VgaFrameUnchangedText80(benchmark::State& state) {
  pc::Clock clock;
  pc::Vga vga(clock);
  NullSink sink;
  vga.set_picture_sink(&sink);
  vga.power_on();
  pc::TimePs t = 0;
  for (auto _ : state) {
    t += pc::Vga::frame_ps;
    while (clock.next_event_ps() <= t) {
      clock.advance_to(clock.next_event_ps());
      clock.take_due_event();
      vga.on_event();
    }
  }
  benchmark::DoNotOptimize(sink.pictures);
}

BENCHMARK(BM_VgaFrameMode13h)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VgaFrameText80)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VgaFrameText40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VgaFrameUnchangedText80)->Unit(benchmark::kMicrosecond);

}  // namespace
