#include "tools/position_log/position_log.h"

#include <cstdio>
#include <set>
#include <utility>

#include "intro/gus/card.h"
#include "intro/player/playback.h"
#include "intro/player/player.h"
#include "intro/program.h"
#include "intro/runstate/shared_access.h"
#include "intro/s3m/song.h"
#include "pc/machine.h"

namespace position_log {

namespace {

constexpr std::uint8_t timer_interrupt = 8;

struct Watch {
  intro::Program* program = nullptr;
  pc::Machine* machine = nullptr;
  double max_seconds = 0;
  pc::TimePs first_tick_ps = -1;
  Course* course = nullptr;
  std::set<std::pair<std::uint16_t, std::uint8_t>> rows_seen;
  bool done = false;
};

// The player's own handler, with a look at the position first when this interrupt is
// a player tick (every second one, as long as the player works).
void watching_tick(void* context) {
  Watch& w = *static_cast<Watch*>(context);
  intro::Program& p = *w.program;
  const bool logged = !w.done && p.run.SoundState == 0 && ((p.run.TickCounter + 1) & 1) == 0;
  Position at;
  if (logged) {
    const pc::TimePs now = w.machine->clock().now_ps();
    if (w.first_tick_ps < 0) w.first_tick_ps = now;
    const intro::Playback& pb = p.playback;
    at.seconds = static_cast<double>(now - w.first_tick_ps) / static_cast<double>(pc::ps_per_second);
    at.order = pb.order_index;
    const std::uint8_t* orders = intro::block_records<std::uint8_t>(p, p.song.vars.order_list);
    at.pattern = pb.order_index < p.song.vars.order_count ? orders[pb.order_index] : 0;
    at.row = pb.row;
    at.tick = pb.tick;
  }
  intro::timer_tick(&p);
  if (!logged) return;
  // Speed and tempo as this tick's effects left them: the ones the tick ran at.
  at.speed = p.song.vars.speed;
  at.tempo = p.song.vars.tempo;
  w.course->ticks.push_back(at);
  if (at.tick == 0 && !w.rows_seen.insert({at.order, at.row}).second) {
    w.course->repeated = true;
    w.done = true;
  } else if (at.seconds >= w.max_seconds) {
    w.done = true;
  }
}

}  // namespace

Course run_course(const std::filesystem::path& folder, double max_seconds) {
  Course course;
  pc::MachineConfig config;
  config.current_dir = folder;
  config.environment = {"ULTRASND=240,1,1,5,5"};
  // A song whose player never ticks (no order names a pattern) must still end.
  config.stop_at_ps = pc::seconds_to_ps(max_seconds + 60);
  pc::Machine machine(config);
  if (!machine.booted()) return course;
  Watch watch;
  watch.machine = &machine;
  watch.max_seconds = max_seconds;
  watch.course = &course;
  machine.run([&](pc::Cpu& cpu) {
    intro::Program p(cpu);
    watch.program = &p;
    // The intro's own first step: its block cut to 256 KB, the rest for the song.
    cpu.dos().resize_block(cpu.dos().get_psp(), 0x4000);
    if (!intro::read_card_config(p)) return;
    intro::card_reset(p);
    if (!intro::load_module(p)) return;
    course.loaded = true;
    intro::start_playback(p);
    const auto players_vector = intro::get_interrupt_vector(p, timer_interrupt);
    intro::set_interrupt_vector(p, timer_interrupt, p.machine.handler_vector(&watching_tick, &watch));
    // Each look at the counter is a safe point, where the timer's interrupts come in.
    while (!watch.done) intro::read_tick_counter(p);
    intro::stop_player_for_good(p);
    intro::card_silence(p);
    intro::set_interrupt_vector(p, timer_interrupt, players_vector);
    intro::stop_playback(p);
  });
  return course;
}

std::string format_line(const Position& p) {
  char line[96];
  std::snprintf(line, sizeof line, "%.3f %u %u %u %u %u %u", p.seconds, p.order, p.pattern, p.row, p.tick, p.speed,
                p.tempo);
  return line;
}

}  // namespace position_log
