// The 64-bit division the compiler leaves to a run-time library on a 32-bit target.
// The common case, a divisor that fits 32 bits, is two DIV instructions (long division
// by 32-bit digits); a wider divisor gives a quotient below 2^32, found bit by bit.
#include <cstdint>

extern "C" std::uint64_t __udivdi3(std::uint64_t dividend, std::uint64_t divisor) {
  if ((divisor >> 32) == 0) {
    const auto d = static_cast<std::uint32_t>(divisor);
    const auto high = static_cast<std::uint32_t>(dividend >> 32);
    const std::uint32_t quotient_high = high / d;
    std::uint32_t remainder = high % d;
    std::uint32_t quotient_low = static_cast<std::uint32_t>(dividend);
    asm("divl %2" : "+a"(quotient_low), "+d"(remainder) : "rm"(d) : "cc");
    return (static_cast<std::uint64_t>(quotient_high) << 32) | quotient_low;
  }
  std::uint64_t remainder = 0;
  std::uint32_t quotient = 0;
  for (int bit = 63; bit >= 0; --bit) {
    remainder = (remainder << 1) | ((dividend >> bit) & 1u);
    if (remainder >= divisor) {
      remainder -= divisor;
      quotient |= 1u << (bit & 31);
    }
  }
  return quotient;
}
