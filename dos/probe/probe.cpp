// A small program that exercises the DOS layer on a real or emulated PC, one line of
// standard output per check, so the DOSBox harness can prove the start-up, the memory
// model, the DOS and BIOS calls and the timer hook before the programs run on them.
// It reads PROBE.DAT, a file the harness writes, whose byte i is (i * 7) mod 251.
// "PROBE SCREEN" instead reports the text screen another program left behind: the CRTC's
// row length and start address, the panning, the first 44 bytes of text memory, whether
// the rest is blank, and DAC entries 0 to 63.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "dos/hardware.h"
#include "dos/registers.h"
#include "dos/runtime.h"
#include "dos/services.h"

namespace dos {

namespace {

constexpr std::uint32_t probe_file_bytes = 70000;

std::uint8_t probe_byte(std::uint32_t i) { return static_cast<std::uint8_t>((i * 7u) % 251u); }

void say(std::string_view text) {
  write(1, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  write(1, std::span(reinterpret_cast<const std::uint8_t*>("\r\n"), 2));
}

void say_number(std::string_view label, std::uint32_t n) {
  std::array<char, 12> digits{};
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  std::array<char, 64> line{};
  std::size_t at = 0;
  for (char c : label) line[at++] = c;
  while (count > 0) line[at++] = digits[--count];
  say(std::string_view(line.data(), at));
}

std::uint32_t ticks = 0;

void count_tick(void* context) {
  auto* counter = static_cast<std::uint32_t*>(context);
  *counter = *counter + 1;
  out8(0x20, 0x20);
}

void set_timer_divisor(std::uint16_t divisor) {
  out8(0x43, 0x3C);
  out8(0x40, static_cast<std::uint8_t>(divisor & 0xFF));
  out8(0x40, static_cast<std::uint8_t>(divisor >> 8));
}

void check_memory() {
  const Result resized = resize_block(program_segment_prefix, 0x4000);
  say(resized.ok() ? "resize ok" : "resize failed");
  const Result block = allocate(static_cast<std::uint16_t>(probe_file_bytes / 16 + 1));
  if (!block.ok()) {
    say("allocate failed");
    return;
  }
  const auto segment = static_cast<std::uint16_t>(block.value);
  // The block's size, from its control block one paragraph below it.
  const std::uint8_t* arena = linear_pointer((static_cast<std::uint32_t>(segment) - 1) * 16);
  say_number("block paragraphs ", static_cast<std::uint32_t>(arena[3] | (arena[4] << 8)));
  say(segment > image_segment ? "block above image" : "block below image");

  const Result file = open("PROBE.DAT", 0);
  if (!file.ok()) {
    say_number("open failed ", file.error);
    return;
  }
  const auto handle = static_cast<std::uint16_t>(file.value);
  std::uint8_t* data = linear_pointer(static_cast<std::uint32_t>(segment) * 16);
  const Result got = read(handle, std::span(data, probe_file_bytes));
  say_number("read bytes ", got.value);
  std::uint32_t wrong = 0;
  for (std::uint32_t i = 0; i < probe_file_bytes; ++i) wrong += data[i] != probe_byte(i) ? 1u : 0u;
  say_number("wrong bytes ", wrong);
  const Result position = seek(handle, 65537, 0);
  say_number("seek to ", position.value);
  std::array<std::uint8_t, 3> three{};
  read(handle, three);
  say(three[0] == probe_byte(65537) && three[2] == probe_byte(65539) ? "read after seek ok" : "read after seek wrong");
  const Result at_end = read(handle, std::span(data, probe_file_bytes));
  say_number("read at end ", at_end.value);
  say_number("missing file error ", open("NOSUCH.DAT", 0).error);
  say(free_block(segment).ok() ? "free ok" : "free failed");
}

void check_timer() {
  const FarPointer previous = get_vector(8);
  const std::uint32_t flags = hold_interrupts();
  set_timer_divisor(11932);  // 100 per second
  restore_interrupts(flags);
  set_vector(8, handler_vector(count_tick, &ticks));
  // The BIOS clock stands still while the timer is ours: 50 ticks take half a second.
  while (load_whole(ticks) < 50) {
  }
  // What DOS does on Ctrl-Break; with the timer hooked the program must not end here.
  asm volatile("int $0x23" : : : "memory", "cc");
  say("break ignored while hooked");
  set_vector(8, previous);
  set_timer_divisor(0xFFFF);
  const std::uint32_t after = load_whole(ticks);
  say(after >= 50 && after < 60 ? "timer ok" : "timer counted wrong");
  say(get_vector(8).segment == previous.segment && get_vector(8).offset == previous.offset ? "timer given back"
                                                                                           : "timer not given back");
}

void check_frame_buffer() {
  set_video_mode(0x13);
  std::uint8_t* screen = linear_pointer(0xA0000);
  for (std::uint32_t i = 0; i < 64000; ++i) screen[i] = static_cast<std::uint8_t>(i);
  std::uint32_t wrong = 0;
  for (std::uint32_t i = 0; i < 64000; ++i) wrong += screen[i] != static_cast<std::uint8_t>(i) ? 1u : 0u;
  set_video_mode(0x03);
  say_number("frame buffer wrong bytes ", wrong);
  const DisplayCombinationAnswer d = display_combination();
  say_number("display combination ", static_cast<std::uint32_t>(d.al) << 8 | d.bl);
}

void say_hex(std::string_view label, std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view digits = "0123456789abcdef";
  std::array<char, 512> line{};
  std::size_t at = 0;
  for (char c : label) line[at++] = c;
  for (std::uint8_t b : bytes) {
    if (at + 2 > line.size()) break;
    line[at++] = digits[b >> 4];
    line[at++] = digits[b & 15];
  }
  say(std::string_view(line.data(), at));
}

std::uint8_t read_crtc(std::uint8_t index) {
  out8(0x3D4, index);
  return in8(0x3D5);
}

void report_screen() {
  const std::array<std::uint8_t, 3> crtc{read_crtc(0x13), read_crtc(0x0C), read_crtc(0x0D)};
  in8(0x3DA);  // the attribute controller's flip-flop to index
  out8(0x3C0, 0x33);
  const std::uint8_t panning = in8(0x3C1);
  in8(0x3DA);
  out8(0x3C0, 0x20);
  say_hex("crtc offset, start high, start low ", crtc);
  say_hex("panning ", std::span(&panning, 1));
  const std::uint8_t* text = linear_pointer(0xB8000);
  say_hex("first cells ", std::span(text, 44));
  bool blank = true;
  for (std::uint32_t i = 44; i < 4000; i += 2) blank = blank && text[i] == 0x20 && text[i + 1] == 0x07;
  say(blank ? "rest blank" : "rest not blank");
  std::array<std::uint8_t, 64 * 3> dac{};
  out8(0x3C7, 0);
  for (std::uint8_t& c : dac) c = in8(0x3C9);
  say_hex("dac ", dac);
}

bool asked_for_screen() {
  const std::uint8_t* tail = linear_pointer(static_cast<std::uint32_t>(program_segment_prefix) * 16 + 0x80);
  const std::string_view words(reinterpret_cast<const char*>(tail + 1), tail[0]);
  return words.find("SCREEN") != std::string_view::npos;
}

}  // namespace

void run_program() {
  if (asked_for_screen()) {
    report_screen();
    terminate(0);
  }
  say("probe start");
  say_number("psp agrees ", get_psp() == program_segment_prefix ? 1u : 0u);
  check_memory();
  check_timer();
  check_frame_buffer();
  static constexpr std::string_view dollar = "dollar text$ not this";
  print_dollar(std::span(reinterpret_cast<const std::uint8_t*>(dollar.data()), dollar.size()));
  say("");
  // A hook left in place is given back by terminate.
  set_vector(8, handler_vector(count_tick, &ticks));
  terminate(7);
}

}  // namespace dos
