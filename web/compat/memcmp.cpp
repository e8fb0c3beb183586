// The libc of Debian's emscripten compares a byte a step. The picture fan-out compares each
// retrace's picture (192 000 bytes in mode 13h) with the last one, so the page's memcmp
// compares 64 bytes a step with WebAssembly SIMD and finds the differing byte after.
#include <wasm_simd128.h>

#include <cstddef>

extern "C" int memcmp(const void* a, const void* b, std::size_t n) {
  auto* p = static_cast<const unsigned char*>(a);
  auto* q = static_cast<const unsigned char*>(b);
  for (; n >= 64; p += 64, q += 64, n -= 64) {
    const v128_t same = wasm_v128_and(
        wasm_v128_and(wasm_i8x16_eq(wasm_v128_load(p), wasm_v128_load(q)),
                      wasm_i8x16_eq(wasm_v128_load(p + 16), wasm_v128_load(q + 16))),
        wasm_v128_and(wasm_i8x16_eq(wasm_v128_load(p + 32), wasm_v128_load(q + 32)),
                      wasm_i8x16_eq(wasm_v128_load(p + 48), wasm_v128_load(q + 48))));
    if (!wasm_i8x16_all_true(same)) break;
  }
  for (; n > 0; ++p, ++q, --n)
    if (*p != *q) return *p - *q;
  return 0;
}
