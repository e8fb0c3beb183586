// Until the player lands: the timer is hooked and counts, nothing is played.
#include "intro/player/playback.h"

#include "intro/dos/dos_services.h"
#include "intro/program.h"

namespace intro {

namespace {

}  // namespace

void set_timer_divisor(Program& p, std::uint16_t divisor) {
  p.cpu.out8(0x43, 0x3C);
  p.cpu.out8(0x40, static_cast<std::uint8_t>(divisor & 0xFF));
  p.cpu.out8(0x40, static_cast<std::uint8_t>(divisor >> 8));
}

namespace {

void timer_tick(void* context) {
  auto& p = *static_cast<Program*>(context);
  ++p.run.TickCounter;
  p.cpu.out8(0x20, 0x20);
}

}  // namespace

void start_playback(Program& p) {
  set_timer_divisor(p, static_cast<std::uint16_t>(2981797 / (2 * p.song.vars.tempo)));
  p.playback.saved_timer_vector = get_interrupt_vector(p, 8);
  set_interrupt_vector(p, 8, {&timer_tick, &p});
}

void stop_playback(Program& p) {
  set_interrupt_vector(p, 8, p.playback.saved_timer_vector);
  set_timer_divisor(p, 0xFFFF);
}

}  // namespace intro
