// platform::Machine on the emulated PC: the services, each the processor's own, so a
// program on the interface reaches the machine through the same safe points as before.
#include "platform_target.h"

#include "pc/bios.h"
#include "pc/dos.h"

namespace platform {

// Nothing is checked or kept here: the arguments go to the processor as given and its span comes
// back as it is. The handle holds only a pointer, so copies of a Machine act on the same
// processor, which has to outlive them.
std::span<std::uint8_t> Machine::memory(std::uint16_t segment, std::uint32_t size) {
  return cpu_->memory(segment, size);
}
std::span<std::uint8_t> Machine::block(std::uint16_t segment) { return cpu_->block(segment); }
std::span<std::uint8_t> Machine::video_memory(std::uint16_t segment) { return cpu_->video_memory(segment); }
void Machine::copy_to_video_memory(std::uint16_t segment, std::uint32_t offset, std::span<const std::uint8_t> bytes) {
  cpu_->copy_to_video_memory(segment, offset, bytes);
}

// The memory and file services from here on return the DOS layer's result object untouched, so
// whatever it reports about a failure is left for the caller to examine.
MemoryResult Machine::dos_resize_block(std::uint16_t segment, std::uint16_t paragraphs) {
  return cpu_->dos().resize_block(segment, paragraphs);
}
MemoryResult Machine::dos_allocate(std::uint16_t paragraphs) { return cpu_->dos().allocate(paragraphs); }
MemoryResult Machine::dos_free_block(std::uint16_t segment) { return cpu_->dos().free_block(segment); }
FileResult Machine::dos_open(std::string_view name, std::uint8_t access_mode) {
  return cpu_->dos().open(name, access_mode);
}
FileResult Machine::dos_read(std::uint16_t handle, std::span<std::uint8_t> buffer) {
  return cpu_->dos().read(handle, buffer);
}
FileResult Machine::dos_write(std::uint16_t handle, std::span<const std::uint8_t> bytes) {
  return cpu_->dos().write(handle, bytes);
}
FileResult Machine::dos_seek(std::uint16_t handle, std::uint32_t position, std::uint8_t method) {
  return cpu_->dos().seek(handle, position, method);
}
Machine::InterruptVector Machine::dos_get_vector(std::uint8_t number) { return cpu_->dos().get_vector(number); }
// Handler and context travel as one value, so a vector obtained from dos_get_vector can be put
// back whole through this call.
void Machine::dos_set_vector(std::uint8_t number, InterruptVector vector) { cpu_->dos().set_vector(number, vector); }
std::uint16_t Machine::dos_get_psp() { return cpu_->dos().get_psp(); }
void Machine::dos_print_dollar(std::span<const std::uint8_t> text) { cpu_->dos().print_dollar(text); }
// The declaration is [[noreturn]], so the DOS layer's terminate must leave by unwinding; if it
// came back, returning from here would be undefined behaviour.
void Machine::dos_terminate(std::uint8_t code) { cpu_->dos().terminate(code); }

void Machine::bios_set_video_mode(std::uint8_t mode) { cpu_->bios().set_video_mode(mode); }
DisplayCombination Machine::bios_display_combination() { return cpu_->bios().display_combination(); }
void Machine::bios_set_cursor_shape(std::uint16_t cx) { cpu_->bios().set_cursor_shape(cx); }

}  // namespace platform
