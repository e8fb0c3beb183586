// Emscripten 3.1.6's libc++ predates std::bit_cast; its clang has the builtin that the
// standard one is made of. Force-included into the browser build only.
#pragma once
#include <bit>
#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
