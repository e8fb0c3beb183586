// The register record that carries a DOS or BIOS call's registers in and out (the
// calls themselves are in startup.S), and the flat-pointer arithmetic of the memory
// model: a C++ pointer is an offset from the image's first byte.
#pragma once

#include <cstdint>

namespace dos {

struct Registers {
  std::uint32_t eax = 0;
  std::uint32_t ebx = 0;
  std::uint32_t ecx = 0;
  std::uint32_t edx = 0;
  std::uint32_t esi = 0;
  std::uint32_t edi = 0;
  std::uint16_t ds = 0;
  std::uint16_t es = 0;
  std::uint16_t flags = 0;  // as the service left them

  bool carry() const { return (flags & 1u) != 0; }
  std::uint8_t al() const { return static_cast<std::uint8_t>(eax); }
  std::uint16_t ax() const { return static_cast<std::uint16_t>(eax); }
  std::uint16_t bx() const { return static_cast<std::uint16_t>(ebx); }
  std::uint16_t dx() const { return static_cast<std::uint16_t>(edx); }
};
static_assert(sizeof(Registers) == 32);

extern "C" void call_dos(Registers* registers);         // INT 21h
extern "C" void call_video_bios(Registers* registers);  // INT 10h

// Set once by the start-up, before any C++ object is constructed.
extern std::uint32_t image_base_linear;
extern std::uint16_t image_segment;
extern std::uint16_t program_segment_prefix;

// A linear address in the first megabyte as a pointer, and back. Memory below the image
// is reached through the wrap-around of 32-bit offsets.
inline std::uint8_t* linear_pointer(std::uint32_t linear) {
  return reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(linear - image_base_linear));
}
inline std::uint32_t linear_address(const void* pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer)) + image_base_linear;
}

// A far pointer (segment:offset) to the byte at `pointer`, with the offset below 16,
// so a service may run up to 65520 bytes on from it.
struct FarPointer {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};
inline FarPointer far_pointer(const void* pointer) {
  const std::uint32_t linear = linear_address(pointer);
  return {static_cast<std::uint16_t>(linear >> 4), static_cast<std::uint16_t>(linear & 0xFu)};
}

}  // namespace dos
