// The DOS and BIOS services the programs use, each one software interrupt with real
// registers, and the hooking of hardware interrupts. Results carry the DOS error number
// (0 for success); nothing here ends the program except terminate.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "dos/registers.h"

namespace dos {

struct Result {
  std::uint16_t error = 0;    // the DOS error number when the carry flag came back set
  std::uint32_t value = 0;    // segment, handle, bytes moved or file position
  std::uint16_t largest = 0;  // on a memory error: the most paragraphs DOS could give
  bool ok() const { return error == 0; }
};

inline constexpr std::uint16_t error_path_not_found = 3;

// INT 21h.
Result resize_block(std::uint16_t segment, std::uint16_t paragraphs);  // 4Ah
Result allocate(std::uint16_t paragraphs);                             // 48h
Result free_block(std::uint16_t segment);                            // 49h
// 3Dh. A name longer than DOS takes (127 bytes) is refused as a path DOS cannot find.
Result open(std::string_view name, std::uint8_t access_mode);
// 3Fh and 40h. A buffer is handed to DOS in pieces of at most 0xFFF0 bytes, so no piece
// runs past its segment's end; the count stops at the first piece DOS moves short.
Result read(std::uint16_t handle, std::span<std::uint8_t> buffer);
Result write(std::uint16_t handle, std::span<const std::uint8_t> bytes);
Result seek(std::uint16_t handle, std::uint32_t position, std::uint8_t method);  // 42h
FarPointer get_vector(std::uint8_t number);                                      // 35h
// 25h. Setting a vector to one of handler_vector's entries remembers the vector it
// replaces, so that terminate can put it back.
void set_vector(std::uint8_t number, FarPointer handler);
std::uint16_t get_psp();  // 62h
// 09h: every byte before the first '$' of `text`; nothing if it holds none.
void print_dollar(std::span<const std::uint8_t> text);
// Points the Ctrl-Break vector (23h) at the program's own entry, which ignores the key
// while a hardware vector is hooked; DOS puts the vector back when the program ends.
void take_break_key();
// 4Ch. Any hardware vector still pointing into the program is given back first (and the
// timer's standard rate with the timer's), so no interrupt enters freed memory.
[[noreturn]] void terminate(std::uint8_t exit_code);

// INT 10h.
void set_video_mode(std::uint8_t mode);  // AH=00h
struct DisplayCombinationAnswer {
  std::uint8_t al = 0;
  std::uint8_t bl = 0;
};
DisplayCombinationAnswer display_combination();  // AX=1A00h
void set_cursor_shape(std::uint16_t shape);       // AH=01h, CX

// The far address of an entry that calls `handler(context)` for a hardware interrupt
// (startup.S). There are two entries; the same handler and context give the same one.
using Handler = void (*)(void* context);
FarPointer handler_vector(Handler handler, void* context);

}  // namespace dos
