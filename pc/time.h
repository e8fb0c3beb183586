// Virtual time of the emulated PC. One integer base for every device: picoseconds
// since power-on. Each device derives its event times from its own clock by absolute
// counts (tick k of the PIT is at k / 1193182 s), so nothing drifts.
#pragma once

#include <cstdint>

namespace pc {

// Wide enough for count x 10^12 whatever the count.
__extension__ typedef __int128 Int128;

using TimePs = std::int64_t;

inline constexpr TimePs ps_per_us = 1'000'000;
inline constexpr TimePs ps_per_ms = 1'000'000'000;
inline constexpr TimePs ps_per_second = 1'000'000'000'000;
inline constexpr TimePs never_ps = INT64_MAX;

// The 8253/8254's input clock, as on every PC since the IBM 5150.
inline constexpr std::int64_t pit_input_hz = 1'193'182;

// Start of the `count`-th period of a clock of `rate_hz`, in picoseconds.
constexpr TimePs clock_ticks_to_ps(std::int64_t count, std::int64_t rate_hz) {
  return static_cast<TimePs>(static_cast<Int128>(count) * ps_per_second / rate_hz);
}

constexpr TimePs pit_ticks_to_ps(std::int64_t ticks) { return clock_ticks_to_ps(ticks, pit_input_hz); }

constexpr std::int64_t ps_to_us(TimePs t) { return t / ps_per_us; }

constexpr TimePs seconds_to_ps(double s) { return static_cast<TimePs>(s * static_cast<double>(ps_per_second)); }

}  // namespace pc
