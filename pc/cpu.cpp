#include "pc/cpu.h"

#include <algorithm>
#include <cstring>

#include "pc/machine.h"
#include "pc/vga/video_bus.h"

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

void Cpu::copy_to_video_memory(std::uint16_t segment, std::uint32_t offset, std::span<const std::uint8_t> bytes) {
  last_polled_ = PolledPlace::video_memory(segment);
  safe_point();
  const std::size_t memory_bytes = video_memory(segment).size();
  if (offset >= memory_bytes) return;
  bytes = bytes.first(std::min(bytes.size(), memory_bytes - offset));
  const vga::BusTiming bus = vga::bus_timing(machine_.config().vga_bus);
  if (bus.cycle_ps == 0) {
    std::memcpy(video_memory(segment).data() + offset, bytes.data(), bytes.size());
    return;
  }
  // The copy goes out in stretches that end where the beam starts its next line or the
  // next event is due: the picture is brought up to the beam with what has landed so
  // far before each stretch is written, and interrupts come in on time. Every stretch
  // but the last is whole bus cycles, so the cycles' times, and when an interrupt comes
  // in, do not depend on where stretches end: with nobody watching the display they
  // need not end at lines.
  const bool watched = machine_.vga().watched();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const TimePs now = clock_.now_ps();
    const TimePs horizon =
        watched ? std::min(Vga::next_line_start_ps(now), clock_.next_event_ps()) : clock_.next_event_ps();
    const std::int64_t cycles = std::max<std::int64_t>(1, (horizon - now) / bus.cycle_ps);
    const std::size_t chunk =
        std::min(bytes.size() - done, static_cast<std::size_t>(cycles) * bus.bytes_per_cycle);
    const auto chunk_cycles = static_cast<TimePs>((chunk + bus.bytes_per_cycle - 1) / bus.bytes_per_cycle);
    const std::span<std::uint8_t> memory = video_memory(segment);
    // A cycle that ends after the beam starts a line has not landed for that line.
    if (now + chunk_cycles * bus.cycle_ps > horizon) machine_.vga().scan_until(horizon);
    std::memcpy(memory.data() + offset + done, bytes.data() + done, chunk);
    clock_.advance_by(chunk_cycles * bus.cycle_ps);
    done += chunk;
    safe_point();
  }
}

Dos& Cpu::dos() { return machine_.dos(); }
Bios& Cpu::bios() { return machine_.bios(); }

}  // namespace pc
