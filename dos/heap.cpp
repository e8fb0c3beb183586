// operator new and delete over a fixed arena in the image's zeroed data (its size is set
// per executable in the link, so the program block's budget check counts it). The
// programs allocate a few records once and keep them to the end, so the arena only grows;
// delete returns nothing. Running out ends the program as a failed DOS allocation does.
#include <cstddef>
#include <cstdint>
#include <new>

#include "dos/services.h"

extern "C" {
extern std::uint8_t heap_start[];
extern std::uint8_t heap_end[];
}

namespace {

constexpr std::uintptr_t heap_alignment = 16;
std::uintptr_t heap_next = 0;

void* take(std::size_t bytes) {
  if (heap_next == 0) heap_next = reinterpret_cast<std::uintptr_t>(heap_start);
  const std::uintptr_t at = (heap_next + heap_alignment - 1) & ~(heap_alignment - 1);
  if (bytes > reinterpret_cast<std::uintptr_t>(heap_end) - at) dos::terminate(255);
  heap_next = at + bytes;
  return reinterpret_cast<void*>(at);
}

}  // namespace

void* operator new(std::size_t bytes) { return take(bytes); }
void* operator new[](std::size_t bytes) { return take(bytes); }
void operator delete(void*) noexcept {}
void operator delete[](void*) noexcept {}
void operator delete(void*, std::size_t) noexcept {}
void operator delete[](void*, std::size_t) noexcept {}
