// The processor's own instructions that a DOS program uses directly: port input and
// output, and holding interrupts off around a read-modify-write. Each port access is
// also a compiler barrier, so memory writes (a palette's data, the frame buffer) reach
// the hardware in the order the program wrote them.
#pragma once

#include <cstdint>

namespace dos {

inline std::uint8_t in8(std::uint16_t port) {
  std::uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port) : "memory");
  return value;
}

inline void out8(std::uint16_t port, std::uint8_t value) {
  asm volatile("outb %0, %1" : : "a"(value), "Nd"(port) : "memory");
}

inline void out16(std::uint16_t port, std::uint16_t value) {
  asm volatile("outw %0, %1" : : "a"(value), "Nd"(port) : "memory");
}

// The flags register, then interrupts disabled; give the result to restore_interrupts.
inline std::uint32_t hold_interrupts() {
  std::uint32_t flags;
  asm volatile("pushfl\n\tpopl %0\n\tcli" : "=r"(flags) : : "memory");
  return flags;
}

inline void restore_interrupts(std::uint32_t flags) {
  asm volatile("pushl %0\n\tpopfl" : : "r"(flags) : "memory", "cc");
}

// One load or store instruction of the variable's full width: an interrupt arrives
// before it or after it, never inside.
template <class T>
inline T load_whole(const T& variable) {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4);
  return *static_cast<const volatile T*>(&variable);
}

template <class T>
inline void store_whole(T& variable, T value) {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4);
  *static_cast<volatile T*>(&variable) = value;
}

}  // namespace dos
