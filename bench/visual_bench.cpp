// Costs of the visual sequence on the host: one standard frame (compose and the copy to
// the frame buffer), one frame of a full message page (104 letters drawn and moved),
// and the whole intro without a card in fast headless mode.
#include <benchmark/benchmark.h>

#include <memory>

#include "intro/main/main.h"
#include "intro/program.h"
#include "intro/visual/visual.h"
#include "pc/console.h"
#include "pc/machine.h"

namespace {

struct Bench {
  pc::StringSink out, err;
  std::unique_ptr<pc::Machine> machine;
  std::unique_ptr<intro::Program> program;
  Bench() {
    pc::MachineConfig config;
    config.standard_output = &out;
    config.standard_error = &err;
    machine = std::make_unique<pc::Machine>(config);
    program = std::make_unique<intro::Program>(machine->cpu());
    for (int y = 0; y < intro::screen_height; ++y)
      program->visual.RowTable[static_cast<std::size_t>(y)] = static_cast<std::uint16_t>(320 * y);
  }
};

void BM_ComposeAndCopyFrame(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    intro::compose_frame(*b.program);
    intro::copy_to_screen(*b.program);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ComposeAndCopyFrame);

// The copy alone while the display is watched, on each bus: it goes out in stretches
// that end where the beam starts a line, the picture drawn up to the beam before each.
struct NullPictures final : pc::VgaPictureSink {
  void picture(pc::TimePs, std::uint64_t, const pc::VgaPicture&) override {}
};
void BM_WatchedFrameCopy(benchmark::State& state) {
  pc::StringSink out, err;
  pc::MachineConfig config;
  config.standard_output = &out;
  config.standard_error = &err;
  config.vga_bus = static_cast<pc::vga::Bus>(state.range(0));
  pc::Machine machine(config);
  NullPictures pictures;
  machine.vga().set_picture_sink(&pictures);
  machine.bios().set_video_mode(0x13);
  intro::Program p(machine.cpu());
  intro::compose_frame(p);
  for (auto _ : state) {
    intro::copy_to_screen(p);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WatchedFrameCopy)
    ->ArgName("bus")
    ->Arg(static_cast<int>(pc::vga::Bus::isa8))
    ->Arg(static_cast<int>(pc::vga::Bus::isa16))
    ->Arg(static_cast<int>(pc::vga::Bus::local))
    ->Arg(static_cast<int>(pc::vga::Bus::instant));

// The first page's 104 cells, laid out as the script does, caught mid-swing.
void BM_FrameWith104Letters(benchmark::State& state) {
  Bench b;
  intro::Program& p = *b.program;
  std::size_t position = 0;
  std::int16_t row = intro::message_first_row;
  std::uint16_t column = intro::message_first_column;
  for (std::uint8_t byte = intro::MessageScript[position]; byte != intro::script_end_of_page;
       byte = intro::MessageScript[++position]) {
    if (byte == intro::script_end_of_line) {
      row = static_cast<std::int16_t>(row + 16);
      column = intro::message_first_column;
      continue;
    }
    intro::add_letter(p, byte, column, row);
    column = static_cast<std::uint16_t>(column + 16);
    intro::step_letters(p);
  }
  const intro::LetterTable snapshot = p.visual.letters;
  state.counters["letters"] = p.visual.letters.count;
  for (auto _ : state) {
    p.visual.letters = snapshot;
    intro::compose_frame(p);
    intro::step_letters(p);
    intro::copy_to_screen(p);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FrameWith104Letters);

void BM_WholeRunWithoutCard(benchmark::State& state) {
  for (auto _ : state) {
    pc::StringSink out, err;
    pc::MachineConfig config;
    config.standard_output = &out;
    config.standard_error = &err;
    pc::Machine machine(config);
    const auto result = machine.run(intro::intro_main);
    benchmark::DoNotOptimize(result.exit_code);
  }
}
BENCHMARK(BM_WholeRunWithoutCard)->Unit(benchmark::kMillisecond);

}  // namespace
