// Fuzzes the player with what the loader accepts: each input is loaded as the intro
// loads it and, when accepted, played for a few hundred player ticks while frames are
// drawn and shown, then stopped and its memory given back. A fresh machine per input,
// since a run leaves the timer, the card and the clock where it ended; guards and the
// end-of-input checks are those of the loader harness.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fuzz/fuzz_machine.h"
#include "intro/gus/card.h"
#include "intro/player/playback.h"
#include "intro/program.h"
#include "intro/runstate/shared_access.h"
#include "intro/visual/visual.h"
#include "pc/bios.h"

namespace {

using fuzz_support::NullSink;
using fuzz_support::Outcome;

// Each frame waits for at least 3 timer interrupts, 2 of which make a player tick.
constexpr int played_frames = 200;
// The slowest timer (tempo 1 and below) gives about 18 interrupts a second, so 200
// frames take at most about 35 s; well past that the input hangs.
constexpr double virtual_seconds_bound = 120.0;
constexpr std::uint8_t bios_mode_13h = 0x13;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::write_module(data, size);
  static NullSink out;
  static NullSink err;
  pc::MachineConfig config;
  config.current_dir = fuzz_support::work_dir();
  config.gus_port = fuzz_support::card_port;
  config.standard_output = &out;
  config.standard_error = &err;
  config.stop_at_ps = pc::seconds_to_ps(virtual_seconds_bound);
  pc::Machine m(std::move(config));
  if (!m.booted()) std::abort();
  m.memory().set_guarded(true);

  Outcome outcome = Outcome::none;
  const pc::RunResult result = m.run([&](pc::Cpu& cpu) {
    cpu.dos().resize_block(cpu.dos().get_psp(), 0x4000);
    auto p = std::make_unique<intro::Program>(cpu);
    p->card.card_base_port = fuzz_support::card_port;
    intro::card_reset(*p);
    if (!intro::load_module(*p)) {
      outcome = Outcome::rejected;
      return;
    }
    outcome = Outcome::loaded;
    cpu.bios().set_video_mode(bios_mode_13h);
    intro::init_screen_tables(*p);
    intro::start_playback(*p);
    for (int frame = 0; frame < played_frames; ++frame) {
      intro::compose_frame(*p);
      intro::present_frame(*p);
    }
    intro::stop_player_for_good(*p);
    intro::card_silence(*p);
    intro::stop_playback(*p);
    intro::free_module_memory(*p);
  });
  fuzz_support::check_end(m, result, outcome);
  return 0;
}
