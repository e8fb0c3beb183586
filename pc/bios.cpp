#include "pc/bios.h"

#include "pc/machine.h"

namespace pc {

void Bios::set_video_mode(std::uint8_t mode) {
  Cpu& cpu = m_.cpu();
  cpu.safe_point();
  if (Trace* t = m_.trace()) t->service(cpu.now_ps(), video_vector, {mode, 0, 0, 0});
  m_.vga().set_mode(static_cast<std::uint8_t>(mode & 0x7F));
  m_.clock().advance_by(Cpu::service_call_ps);
}

DisplayCombination Bios::display_combination() {
  Cpu& cpu = m_.cpu();
  cpu.safe_point();
  if (Trace* t = m_.trace()) t->service(cpu.now_ps(), video_vector, {0x1A00, 0, 0, 0});
  m_.clock().advance_by(Cpu::service_call_ps);
  // An EGA BIOS does not know the function and returns with AL unchanged.
  if (adapter_ == Adapter::ega) return {0x00, 0x00};
  return {0x1A, 0x08};
}

void Bios::set_cursor_shape(std::uint16_t cx) {
  Cpu& cpu = m_.cpu();
  cpu.safe_point();
  if (Trace* t = m_.trace()) t->service(cpu.now_ps(), video_vector, {0x0100, 0, cx, 0});
  m_.vga().set_cursor_shape(cx);
  m_.clock().advance_by(Cpu::service_call_ps);
}

void Bios::timer_interrupt(void* machine) {
  auto& m = *static_cast<Machine*>(machine);
  auto bytes = m.memory().bytes();
  std::uint32_t ticks = 0;
  for (int i = 3; i >= 0; --i) ticks = (ticks << 8) | bytes[tick_count_address + static_cast<std::uint32_t>(i)];
  ++ticks;
  for (std::uint32_t i = 0; i < 4; ++i) bytes[tick_count_address + i] = static_cast<std::uint8_t>(ticks >> (8 * i));
  m.cpu().out8(Pic::command_port, Pic::eoi_command);
}

}  // namespace pc
