// What a DOS program has, and all it has: port input and output, the DOS and BIOS
// services it calls, the interrupt vectors, indivisible accesses to the variables it
// shares with its interrupt handler, conventional memory and its DOS blocks, and the
// frame buffers. Programs include this header and nothing of the machine under them.
//
// `platform::Machine` is a concrete class that each build target defines in its own
// `platform_target.h`, found on that target's include path (the emulated PC: pc/target/);
// the concept below is the contract, checked at compile time. No virtual calls: a target
// inlines what it can, and a program's port access costs what the target's costs.
//
// A Machine is a small handle (a pointer at most) and is passed by value.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/types.h"
#include "platform_target.h"

namespace platform {

template <class M>
concept MachineInterface = std::copy_constructible<M> &&
  std::regular<typename M::InterruptVector> &&
  requires(M m, std::uint16_t u16, std::uint8_t u8, std::uint32_t u32, std::span<std::uint8_t> bytes,
           std::span<const std::uint8_t> const_bytes, std::string_view name, typename M::InterruptVector vector,
           InterruptHandler handler, void* context, std::uint8_t& variable8, std::uint16_t& variable16,
           std::uint32_t& variable32) {
    // Ports. Reading a port nothing answers gives 0xFF.
    { m.in8(u16) } -> std::same_as<std::uint8_t>;
    { m.out8(u16, u8) } -> std::same_as<void>;
    { m.out16(u16, u16) } -> std::same_as<void>;

    // Variables shared with the interrupt handler: each call is one access the handler
    // cannot split, for 8-, 16- and 32-bit unsigned variables (a read-modify-write is
    // indivisible as a whole). A main-line loop that waits on a shared variable or a port must
    // read it through these (or in8) on every pass.
    { m.shared_load(variable8) } -> std::same_as<std::uint8_t>;
    { m.shared_store(variable8, u8) } -> std::same_as<void>;
    { m.shared_update(variable8, [](std::uint8_t v) { return v; }) } -> std::same_as<void>;
    { m.shared_load(variable16) } -> std::same_as<std::uint16_t>;
    { m.shared_load(variable32) } -> std::same_as<std::uint32_t>;

    // Memory. `memory`: conventional memory from segment:0, `size` bytes, clipped at
    // 640 KB. `block`: the bytes of a DOS memory block, as its control block sizes it.
    // `video_memory`: 0xA000 (64 KB) or 0xB800 (32 KB), empty for any other segment;
    // single stores through it take no bus time of their own.
    { m.memory(u16, u32) } -> std::same_as<std::span<std::uint8_t>>;
    { m.block(u16) } -> std::same_as<std::span<std::uint8_t>>;
    { m.video_memory(u16) } -> std::same_as<std::span<std::uint8_t>>;
    // A string move into video memory (rep movsd) from `offset` in the segment: it takes
    // the bus time of the card's memory, and the beam shows each byte from when it lands.
    // Bytes past the segment's memory are not written.
    { m.copy_to_video_memory(u16, u32, const_bytes) } -> std::same_as<void>;

    // DOS, INT 21h, with its function number.
    { m.dos_resize_block(u16, u16) } -> std::same_as<MemoryResult>;  // 4Ah: segment, paragraphs
    { m.dos_allocate(u16) } -> std::same_as<MemoryResult>;           // 48h: paragraphs
    { m.dos_free_block(u16) } -> std::same_as<MemoryResult>;         // 49h: segment
    { m.dos_open(name, u8) } -> std::same_as<FileResult>;            // 3Dh: name, access mode
    { m.dos_read(u16, bytes) } -> std::same_as<FileResult>;          // 3Fh: handle, buffer
    { m.dos_write(u16, const_bytes) } -> std::same_as<FileResult>;   // 40h: handle, bytes
    { m.dos_seek(u16, u32, u8) } -> std::same_as<FileResult>;        // 42h: handle, position, method
    { m.dos_get_vector(u8) } -> std::same_as<typename M::InterruptVector>;  // 35h
    { m.dos_set_vector(u8, vector) } -> std::same_as<void>;                 // 25h
    { m.dos_get_psp() } -> std::same_as<std::uint16_t>;                     // 62h
    { m.dos_print_dollar(const_bytes) } -> std::same_as<void>;  // 09h: every byte before the first '$'
    { m.dos_terminate(u8) } -> std::same_as<void>;  // 4Ch: [[noreturn]], see below

    // BIOS video, INT 10h.
    { m.bios_set_video_mode(u8) } -> std::same_as<void>;                        // AH=00h
    { m.bios_display_combination() } -> std::same_as<DisplayCombination>;      // AX=1A00h
    { m.bios_set_cursor_shape(u16) } -> std::same_as<void>;                     // AH=01h, CX

    // The vector that enters `handler` with `context`, for dos_set_vector.
    { m.handler_vector(handler, context) } -> std::same_as<typename M::InterruptVector>;
  };

// dos_terminate never returns, on every target: the emulated PC unwinds the program in
// its own way, real DOS ends the process. A program therefore needs no exceptions of its
// own and must not count on anything running after it (no destructor, no atexit).
static_assert(MachineInterface<Machine>, "this target's platform::Machine does not provide the whole interface");

using InterruptVector = Machine::InterruptVector;

}  // namespace platform
