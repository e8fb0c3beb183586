// platform::Machine on the emulated PC: a handle to the processor of one pc::Machine.
// Every call is the processor's own and a safe point of the emulation (due interrupts
// run first). Port and shared-variable accesses are inlined from the processor, because a
// call per access made the player's tick measurably slower; the services are out of line.
// Programs use only the names of platform/machine.h, never the processor's.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "pc/cpu.h"
#include "platform/types.h"

namespace platform {

class Machine {
 public:
  // What a vector points at: a handler of the program or of the BIOS, with its data.
  // Plays the part of a far pointer in the interrupt vector table.
  struct InterruptVector {
    InterruptHandler handler = nullptr;
    void* context = nullptr;
    friend bool operator==(const InterruptVector&, const InterruptVector&) = default;
  };

  // Implicit: every program entry and program function can be handed the processor.
  Machine(pc::Cpu& cpu) : cpu_(&cpu) {}  // NOLINT(google-explicit-constructor)

  std::uint8_t in8(std::uint16_t port) { return cpu_->in8(port); }
  void out8(std::uint16_t port, std::uint8_t value) { cpu_->out8(port, value); }
  void out16(std::uint16_t port, std::uint16_t value) { cpu_->out16(port, value); }

  template <class T>
  T shared_load(const T& variable) {
    return cpu_->shared_load(variable);
  }
  template <class T>
  void shared_store(T& variable, T value) {
    cpu_->shared_store(variable, value);
  }
  template <class T, class F>
  void shared_update(T& variable, F&& change) {
    cpu_->shared_update(variable, std::forward<F>(change));
  }

  std::span<std::uint8_t> memory(std::uint16_t segment, std::uint32_t size);
  std::span<std::uint8_t> block(std::uint16_t segment);
  std::span<std::uint8_t> video_memory(std::uint16_t segment);
  void copy_to_video_memory(std::uint16_t segment, std::uint32_t offset, std::span<const std::uint8_t> bytes);

  MemoryResult dos_resize_block(std::uint16_t segment, std::uint16_t paragraphs);
  MemoryResult dos_allocate(std::uint16_t paragraphs);
  MemoryResult dos_free_block(std::uint16_t segment);
  FileResult dos_open(std::string_view name, std::uint8_t access_mode);
  FileResult dos_read(std::uint16_t handle, std::span<std::uint8_t> buffer);
  FileResult dos_write(std::uint16_t handle, std::span<const std::uint8_t> bytes);
  FileResult dos_seek(std::uint16_t handle, std::uint32_t position, std::uint8_t method);
  InterruptVector dos_get_vector(std::uint8_t number);
  void dos_set_vector(std::uint8_t number, InterruptVector vector);
  std::uint16_t dos_get_psp();
  void dos_print_dollar(std::span<const std::uint8_t> text);
  // Unwinds the program as the emulated DOS discards it; the machine's run returns.
  [[noreturn]] void dos_terminate(std::uint8_t code);

  void bios_set_video_mode(std::uint8_t mode);
  DisplayCombination bios_display_combination();
  void bios_set_cursor_shape(std::uint16_t cx);

  InterruptVector handler_vector(InterruptHandler handler, void* context) const { return {handler, context}; }

 private:
  pc::Cpu* cpu_;
};

}  // namespace platform
