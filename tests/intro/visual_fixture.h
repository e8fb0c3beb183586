// Shared by the visual sequence's tests: one intro Program on a fresh machine whose
// trace records port reads too, so retrace waits (the shown frames) can be counted,
// and a virtual-time limit that turns a wait that never ends into a failure.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "intro/player/playback.h"
#include "intro/program.h"
#include "intro/runstate/shared_access.h"
#include "intro/visual/visual.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/vga/video_bus.h"
#include "tests/support/machine_harness.h"

namespace visual_testing {

// How long the copy of a whole frame to video memory takes on the machine's default bus.
inline pc::TimePs frame_copy_ps() {
  const pc::vga::BusTiming bus = pc::vga::bus_timing(pc::vga::default_bus);
  return static_cast<pc::TimePs>(intro::screen_bytes / bus.bytes_per_cycle) * bus.cycle_ps;
}

inline pc::MachineConfig traced_config() {
  pc::MachineConfig config;
  config.trace_reads = true;
  config.stop_at_ps = 300 * pc::ps_per_second;
  return config;
}

// Runs `body` on a Program on a fresh machine; the run ends with exit code 0.
struct VisualMachine {
  explicit VisualMachine(const pc::MachineConfig& config = traced_config()) : harness(config) {}
  testing_support::HarnessMachine harness;

  testing_support::CapturedRun run(const std::function<void(intro::Program&)>& body) {
    return harness.run([&](pc::Cpu& cpu) {
      auto program = std::make_unique<intro::Program>(cpu);
      body(*program);
      cpu.dos().terminate(0);
    });
  }
  std::string trace_now() { return harness.trace_text(); }
};

// Frames composed between two ScrollOffset values, each composing lowering it by 324.
inline int frames_composed(std::uint16_t before, std::uint16_t after) {
  int frames = 0;
  while (before != after && frames < 16384) {
    before = static_cast<std::uint16_t>(before - intro::scroll_step);
    ++frames;
  }
  return frames;
}

// The timer as it runs without a card: hooked, counting, no song.
inline void start_counting_timer(intro::Program& p) {
  intro::set_no_card(p);
  intro::start_playback(p);
}

}  // namespace visual_testing

namespace visual_testing {

// The pictures the display showed, one per change, as the monitor scanned them.
struct PictureLog final : pc::VgaPictureSink {
  std::vector<std::vector<std::uint8_t>> pictures;
  void picture(pc::TimePs, std::uint64_t, const pc::VgaPicture& picture) override {
    if (!picture.indexed) return;
    if (!pictures.empty() && std::equal(picture.pixels.begin(), picture.pixels.end(), pictures.back().begin()))
      return;
    pictures.emplace_back(picture.pixels.begin(), picture.pixels.end());
  }
};

}  // namespace visual_testing
