#include "pc/cpu.h"

#include "pc/machine.h"

namespace pc {

void Cpu::service() { machine_.service(); }
void Cpu::idle() { machine_.idle_until_next_event(); }

std::span<std::uint8_t> Cpu::memory(std::uint16_t segment, std::uint32_t size) {
  return machine_.memory().at(segment, size);
}

std::span<std::uint8_t> Cpu::block(std::uint16_t segment) { return machine_.memory().block(segment); }

std::span<std::uint8_t> Cpu::video_memory(std::uint16_t segment) {
  last_polled_ = PolledPlace::video_memory(segment);
  safe_point();
  if (segment == 0xA000) return machine_.vga().graphics_memory();
  if (segment == 0xB800) return machine_.vga().text_memory();
  return {};
}

Dos& Cpu::dos() { return machine_.dos(); }
Bios& Cpu::bios() { return machine_.bios(); }

}  // namespace pc
