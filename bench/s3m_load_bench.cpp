// Loading a large module in fast mode, the card upload included: 1 MB of samples (16
// of 64 KB) and 100 patterns of 16 channels, each row full.
//
// 100 patterns of 16 channels take 100 x 5136 bytes of DOS memory, more than the
// 384 KB the intro leaves free beside its own 256 KB; the benchmark's program keeps
// only 16 KB so that the load fits. The intro itself holds at most about 74 such
// patterns (see the README's loader limits).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "intro/program.h"
#include "intro/s3m/song.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "tools/s3m_writer/s3m_writer.h"

namespace {

constexpr std::uint16_t card_port = 0x240;
constexpr std::uint16_t small_program_paragraphs = 0x400;

std::vector<std::uint8_t> large_module() {
  using namespace s3m_writer;
  Module m;
  m.title = "load benchmark";
  for (std::uint8_t c = 0; c < 32; ++c) m.channel_settings[c] = c < 16 ? static_cast<std::uint8_t>(c % 16) : channel_disabled;
  for (int i = 0; i < 16; ++i) {
    Instrument ins;
    ins.data.resize(65536);
    for (std::size_t k = 0; k < ins.data.size(); ++k) ins.data[k] = static_cast<std::uint8_t>(k * 7 + static_cast<std::size_t>(i));
    m.instruments.push_back(ins);
  }
  for (int p = 0; p < 100; ++p) {
    Pattern pattern;
    pattern.rows.resize(64);
    for (int r = 0; r < 64; ++r) {
      for (std::uint8_t c = 0; c < 16; ++c) {
        pattern.rows[static_cast<std::size_t>(r)].push_back(
            cell(c).with_note(note(4, (r + c) % 12), static_cast<std::uint8_t>(1 + c)).with_volume(48).with_effect(command('D'), 0x0F));
      }
    }
    m.patterns.push_back(pattern);
    m.orders.push_back(static_cast<std::uint8_t>(p));
  }
  return write_module(m);
}

class ModuleDir {
 public:
  ModuleDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "s3m_bench_XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
    const auto bytes = large_module();
    std::ofstream(path_ / intro::module_file_name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~ModuleDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class NullSink final : public pc::OutputSink {
 public:
  pc::SinkWrite write(std::span<const std::uint8_t> bytes) override { return {bytes.size(), 0}; }
};

void BM_LoadLargeModule(benchmark::State& state) {
  const ModuleDir dir;
  NullSink out;
  for (auto _ : state) {
    state.PauseTiming();
    pc::MachineConfig config;
    config.current_dir = dir.path();
    config.gus_port = card_port;
    config.standard_output = &out;
    config.standard_error = &out;
    auto machine = std::make_unique<pc::Machine>(config);
    state.ResumeTiming();
    bool loaded = false;
    const pc::RunResult r = machine->run([&](pc::Cpu& cpu) {
      cpu.dos().resize_block(cpu.dos().get_psp(), small_program_paragraphs);
      auto p = std::make_unique<intro::Program>(cpu);
      p->card.card_base_port = card_port;
      loaded = intro::load_module(*p);
    });
    if (!loaded || r.exit_code != 0) {
      state.SkipWithError("the module did not load");
      break;
    }
    benchmark::DoNotOptimize(machine->gus()->dram().data());
  }
  state.counters["sample_bytes"] = 16 * 65536;
  state.counters["patterns"] = 100;
}
BENCHMARK(BM_LoadLargeModule)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The floor under the load: only the port accesses of the upload, through the same bus
// to the same card, with no loader around them. A byte costs five accesses (register
// select, the 16-bit address low, register select, the address high, the data), each a
// safe point, so 1 MB is 5.2 M accesses whatever the loader does.
void BM_UploadPortAccessesOnly(benchmark::State& state) {
  constexpr std::uint32_t bytes = 16 * 65536;
  for (auto _ : state) {
    state.PauseTiming();
    pc::MachineConfig config;
    config.gus_port = card_port;
    auto machine = std::make_unique<pc::Machine>(config);
    state.ResumeTiming();
    machine->run([&](pc::Cpu& cpu) {
      for (std::uint32_t a = 0; a < bytes; ++a) {
        cpu.out8(card_port + 0x103, 0x43);
        cpu.out16(card_port + 0x104, static_cast<std::uint16_t>(a & 0xFFFF));
        cpu.out8(card_port + 0x103, 0x44);
        cpu.out8(card_port + 0x105, static_cast<std::uint8_t>(a >> 16));
        cpu.out8(card_port + 0x107, static_cast<std::uint8_t>(a * 7));
      }
    });
    benchmark::DoNotOptimize(machine->gus()->dram().data());
  }
  state.counters["port_accesses"] = 5.0 * bytes;
}
BENCHMARK(BM_UploadPortAccessesOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
