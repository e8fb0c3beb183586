// platform::Machine on a real PC under DOS: port instructions, INT 21h and INT 10h with
// real registers, the vector table through DOS, and memory reached through the flat
// real-mode pointers of this build (dos/registers.h). The machine is the processor the
// program runs on, so the handle holds nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "dos/hardware.h"
#include "dos/registers.h"
#include "dos/services.h"
#include "platform/types.h"

namespace platform {

class Machine {
 public:
  // A far pointer as the vector table holds it.
  struct InterruptVector {
    std::uint16_t offset = 0;
    std::uint16_t segment = 0;
    friend bool operator==(const InterruptVector&, const InterruptVector&) = default;
  };

  std::uint8_t in8(std::uint16_t port) { return dos::in8(port); }
  void out8(std::uint16_t port, std::uint8_t value) { dos::out8(port, value); }
  void out16(std::uint16_t port, std::uint16_t value) { dos::out16(port, value); }

  // Loads and stores of 8, 16 and 32 bits are single instructions; a read-modify-write
  // holds interrupts off around it.
  template <class T>
  T shared_load(const T& variable) {
    return dos::load_whole(variable);
  }
  template <class T>
  void shared_store(T& variable, T value) {
    dos::store_whole(variable, value);
  }
  template <class T, class F>
  void shared_update(T& variable, F&& change) {
    const std::uint32_t flags = dos::hold_interrupts();
    dos::store_whole(variable, static_cast<T>(change(dos::load_whole(variable))));
    dos::restore_interrupts(flags);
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
  [[noreturn]] void dos_terminate(std::uint8_t code);

  void bios_set_video_mode(std::uint8_t mode);
  DisplayCombination bios_display_combination();
  void bios_set_cursor_shape(std::uint16_t cx);

  InterruptVector handler_vector(InterruptHandler handler, void* context);
};

}  // namespace platform
