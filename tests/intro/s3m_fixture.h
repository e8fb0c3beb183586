// Shared by the loader tests: a module written by the S3M writer into a fresh current
// directory, and the intro's loader run on a fresh machine with a card at 0x240.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "intro/main/main.h"
#include "intro/program.h"
#include "intro/s3m/song.h"
#include "pc/dos.h"
#include "tests/support/executable.h"
#include "tests/support/machine_harness.h"
#include "tools/s3m_writer/s3m_writer.h"

namespace s3m_test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint16_t card_port = 0x240;
inline const std::string ultrasnd = "ULTRASND=240,1,1,5,5";

struct LoaderRun {
  testing_support::CapturedRun run;
  Bytes card_memory;  // the card's sample memory when the run ended
};

// Writes `module` as MOLK20.S3M and runs `body` on a program whose card driver is set
// up for the machine's card (no reset: the loader does not depend on it).
inline LoaderRun run_with_module(const Bytes& module, const std::function<void(intro::Program&)>& body,
                                 std::vector<pc::DosFault> faults = {}) {
  testing_support::TempDir dir;
  dir.write_file(intro::module_file_name, std::string(module.begin(), module.end()));
  pc::MachineConfig config;
  config.current_dir = dir.path();
  config.gus_port = card_port;
  config.environment = {ultrasnd};
  config.dos_faults = std::move(faults);
  testing_support::HarnessMachine h(config);
  LoaderRun out;
  out.run = h.run([&](pc::Cpu& cpu) {
    // As the program flow does first: give back all memory above the program's 256 KB.
    cpu.dos().resize_block(cpu.dos().get_psp(), 0x4000);
    auto p = std::make_unique<intro::Program>(cpu);
    p->card.card_base_port = card_port;
    body(*p);
  });
  const auto dram = h.machine().gus()->dram();
  out.card_memory.assign(dram.begin(), dram.end());
  return out;
}

inline LoaderRun run_with_module(const s3m_writer::Module& module, const std::function<void(intro::Program&)>& body,
                                 std::vector<pc::DosFault> faults = {}) {
  return run_with_module(s3m_writer::write_module(module), body, std::move(faults));
}

// The whole intro, as the program flow runs it, on this module.
inline testing_support::CapturedRun run_intro(const Bytes& module) {
  testing_support::TempDir dir;
  dir.write_file(intro::module_file_name, std::string(module.begin(), module.end()));
  pc::MachineConfig config;
  config.current_dir = dir.path();
  config.gus_port = card_port;
  config.environment = {ultrasnd};
  testing_support::HarnessMachine h(config);
  return h.run(&intro::intro_main);
}

// Copies of what a load leaves, taken while the program still runs.
inline std::vector<intro::PatternCell> pattern_cells(intro::Program& p, std::uint16_t pattern) {
  const intro::BlockHandle block = intro::block_records<intro::BlockHandle>(p, p.song.vars.pattern_table)[pattern];
  const intro::PatternCell* cells = intro::block_records<intro::PatternCell>(p, block);
  return {cells, cells + std::size_t{p.song.vars.channel_count} * intro::rows_per_pattern};
}

inline intro::InstrumentRecord instrument(intro::Program& p, std::uint16_t index) {
  const intro::BlockHandle block = intro::block_records<intro::BlockHandle>(p, p.song.vars.instrument_table)[index];
  return *intro::block_records<intro::InstrumentRecord>(p, block);
}

// A module of four channels, one order pair, one small sample and the given patterns.
inline s3m_writer::Module module_with_patterns(std::vector<s3m_writer::Pattern> patterns) {
  s3m_writer::Module m = s3m_writer::example_module();
  m.patterns = std::move(patterns);
  m.orders = {0, 0};
  return m;
}

// The int 21 lines of a trace between the open of the module and the terminate.
inline std::vector<std::string> dos_calls_after_open(const std::string& trace) {
  std::vector<std::string> calls;
  bool opened = false;
  for (const auto& line : testing_support::trace_lines(trace, {"int"})) {
    if (line.find(" int 21 3d") != std::string::npos) {
      opened = true;
      continue;
    }
    if (line.find(" int 21 4c") != std::string::npos) break;
    if (opened) calls.push_back(line.substr(line.find(" int ") + 1));
  }
  return calls;
}

inline bool cell_is_empty(const intro::PatternCell& c) {
  return c.note == 0xFF && c.instrument == 0xFF && c.volume == 0xFF && c.effect == 0 && c.parameter == 0;
}

}  // namespace s3m_test
