// platform::Machine's services on DOS: the calls of dos/services.h, their results in the
// platform's types, and the spans over conventional and video memory.
#include <algorithm>
#include <cstring>

#include "platform/machine.h"

namespace platform {

namespace {

// 640 KB, where conventional memory ends and video memory begins.
constexpr std::uint32_t conventional_end_linear = 0xA0000;

// Narrowing the value to 16 bits loses nothing, as the memory calls return a segment or 0.
MemoryResult memory_result(const dos::Result& r) {
  return {static_cast<DosError>(r.error), static_cast<std::uint16_t>(r.value), r.largest};
}

FileResult file_result(const dos::Result& r) { return {static_cast<DosError>(r.error), r.value}; }

// The two types hold their fields in opposite order, offset first here and segment first in
// FarPointer, so the members must be swapped by name.
dos::FarPointer far(Machine::InterruptVector v) { return {v.segment, v.offset}; }

}  // namespace

std::span<std::uint8_t> Machine::memory(std::uint16_t segment, std::uint32_t size) {
  const std::uint32_t linear = static_cast<std::uint32_t>(segment) << 4;
  // This test also keeps the subtraction below from wrapping. Segment 0x9000 with size 0x20000
  // starts at 0x90000 and is cut to the 0x10000 bytes left; a segment from 0xA000 up gives an
  // empty span.
  if (linear >= conventional_end_linear) return {};
  return {dos::linear_pointer(linear), std::min(size, conventional_end_linear - linear)};
}

std::span<std::uint8_t> Machine::block(std::uint16_t segment) {
  // The arena header one paragraph below the block holds its size in paragraphs at 3.
  const std::uint8_t* arena = dos::linear_pointer((static_cast<std::uint32_t>(segment) - 1u) << 4);
  // The size is stored low byte first: bytes 0x00 and 0x10 make 0x1000 paragraphs, or 65536 bytes.
  // The segment must be the start of a DOS block, since the header is not checked and other bytes
  // would be read as a size.
  const auto paragraphs = static_cast<std::uint32_t>(arena[3] | (arena[4] << 8));
  return {dos::linear_pointer(static_cast<std::uint32_t>(segment) << 4), paragraphs << 4};
}

// The graphics window spans 64 KB and the colour text window 32 KB. Other segments give an empty
// span, which callers must expect.
std::span<std::uint8_t> Machine::video_memory(std::uint16_t segment) {
  if (segment == 0xA000) return {dos::linear_pointer(0xA0000), 0x10000};
  if (segment == 0xB800) return {dos::linear_pointer(0xB8000), 0x8000};
  return {};
}

// memcpy moves a doubleword at a time with one string instruction (startup.S).
void Machine::copy_to_video_memory(std::uint16_t segment, std::uint32_t offset, std::span<const std::uint8_t> bytes) {
  const std::span<std::uint8_t> video = video_memory(segment);
  // An unknown segment has size 0 and so ends here too. Past this point the subtraction cannot
  // wrap: 0x200 bytes at offset 0x7F00 of segment 0xB800 are cut to 0x100.
  if (offset >= video.size()) return;
  std::memcpy(video.data() + offset, bytes.data(), std::min<std::size_t>(bytes.size(), video.size() - offset));
}

MemoryResult Machine::dos_resize_block(std::uint16_t segment, std::uint16_t paragraphs) {
  return memory_result(dos::resize_block(segment, paragraphs));
}
MemoryResult Machine::dos_allocate(std::uint16_t paragraphs) { return memory_result(dos::allocate(paragraphs)); }
MemoryResult Machine::dos_free_block(std::uint16_t segment) { return memory_result(dos::free_block(segment)); }

FileResult Machine::dos_open(std::string_view name, std::uint8_t access_mode) {
  return file_result(dos::open(name, access_mode));
}
// Fewer bytes than the buffer holds is not an error: the end of the file shows only as a smaller
// value with error 0.
FileResult Machine::dos_read(std::uint16_t handle, std::span<std::uint8_t> buffer) {
  return file_result(dos::read(handle, buffer));
}
FileResult Machine::dos_write(std::uint16_t handle, std::span<const std::uint8_t> bytes) {
  return file_result(dos::write(handle, bytes));
}
FileResult Machine::dos_seek(std::uint16_t handle, std::uint32_t position, std::uint8_t method) {
  return file_result(dos::seek(handle, position, method));
}

Machine::InterruptVector Machine::dos_get_vector(std::uint8_t number) {
  const dos::FarPointer v = dos::get_vector(number);
  return {v.offset, v.segment};
}
// Going through dos::set_vector keeps the record of hooks that termination relies on to restore
// vectors.
void Machine::dos_set_vector(std::uint8_t number, InterruptVector vector) { dos::set_vector(number, far(vector)); }
std::uint16_t Machine::dos_get_psp() { return dos::get_psp(); }
void Machine::dos_print_dollar(std::span<const std::uint8_t> text) { dos::print_dollar(text); }
void Machine::dos_terminate(std::uint8_t code) { dos::terminate(code); }

void Machine::bios_set_video_mode(std::uint8_t mode) { dos::set_video_mode(mode); }
DisplayCombination Machine::bios_display_combination() {
  const dos::DisplayCombinationAnswer d = dos::display_combination();
  return {d.al, d.bl};
}
void Machine::bios_set_cursor_shape(std::uint16_t cx) { dos::set_cursor_shape(cx); }

// The result is meant for dos_set_vector. A third distinct pair of handler and context does not
// return but ends the program with exit code 255.
Machine::InterruptVector Machine::handler_vector(InterruptHandler handler, void* context) {
  const dos::FarPointer v = dos::handler_vector(handler, context);
  return {v.offset, v.segment};
}

}  // namespace platform
