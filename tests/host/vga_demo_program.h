// A small DOS program for the capture and window tests: a mode 13h picture that changes
// a known number of times, then text mode with console output, as the programs of the
// production use the display.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/dos.h"

namespace vga_demo {

inline void wait_retrace(pc::Cpu& cpu) {
  while (cpu.in8(0x3DA) & 0x08) {
  }
  while (!(cpu.in8(0x3DA) & 0x08)) {
  }
}

inline void wait_retraces(pc::Cpu& cpu, int n) {
  for (int i = 0; i < n; ++i) wait_retrace(cpu);
}

inline constexpr std::string_view console_text = "Hello from DOS\r\n";

// Shown pictures: the blank text screen of power-on, the bars, the bars with colour 15
// turned red, the text screen. `hold_retraces` sets how long each one stays.
inline void demo_program(pc::Cpu& cpu, int hold_retraces) {
  wait_retraces(cpu, 1);
  cpu.bios().set_video_mode(0x13);
  auto a000 = cpu.video_memory(0xA000);
  for (std::uint32_t y = 0; y < 200; ++y)
    for (std::uint32_t x = 0; x < 320; ++x)
      a000[y * 320 + x] = static_cast<std::uint8_t>(x == 0 || y == 0 || x == 319 || y == 199 ? 15 : (x / 20) * 16 + y / 13);
  wait_retraces(cpu, hold_retraces);
  wait_retrace(cpu);
  cpu.out8(0x3C8, 15);
  cpu.out8(0x3C9, 63);
  cpu.out8(0x3C9, 0);
  cpu.out8(0x3C9, 0);
  wait_retraces(cpu, hold_retraces);
  cpu.bios().set_video_mode(0x03);
  auto b800 = cpu.video_memory(0xB800);
  static constexpr std::string_view banner = "\xC9\xCD\xCD VGA text \xCD\xCD\xBB  \xB3\xC4\xC5 colours:";
  for (std::size_t i = 0; i < banner.size(); ++i) {
    b800[(10 * 80 + 10 + i) * 2] = static_cast<std::uint8_t>(banner[i]);
    b800[(10 * 80 + 10 + i) * 2 + 1] = 0x1E;
  }
  for (std::uint8_t c = 0; c < 16; ++c) {
    b800[(12u * 80 + 10 + c) * 2] = 0xDB;
    b800[(12u * 80 + 10 + c) * 2 + 1] = c;
  }
  cpu.dos().write(1, {reinterpret_cast<const std::uint8_t*>(console_text.data()), console_text.size()});
  wait_retraces(cpu, hold_retraces);
  cpu.dos().terminate(0);
}

}  // namespace vga_demo
