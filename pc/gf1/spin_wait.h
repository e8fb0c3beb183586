// How the card's threads wait for one another: they poll a while before they sleep,
// as a sleep and its wake-up cost tens of microseconds, more than the next piece of
// work usually takes to come.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace pc::gf1 {

inline constexpr int spin_rounds = 2000;

// A busy wait's pause: lets the other thread of the core run, and costs the bus less.
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

}  // namespace pc::gf1
