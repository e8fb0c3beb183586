// The intro's player over a module, tick by tick: where it stands (order position,
// pattern, row, tick) as each player tick begins, at the machine's virtual time. The
// loader, the player, the card driver and the emulated card are the intro's own; only
// the timer interrupt is wrapped, to look at the position before the player moves it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace position_log {

struct Position {
  double seconds = 0;  // from the first player tick
  std::uint16_t order = 0;
  std::uint8_t pattern = 0;  // the order list's entry at `order`
  std::uint8_t row = 0;
  std::uint8_t tick = 0;
  std::uint8_t speed = 0;
  std::uint8_t tempo = 0;
};

struct Course {
  bool loaded = false;  // false: the loader did not take the module
  std::vector<Position> ticks;
  // The song came back to a row it had played (a jump back or the restart after its
  // last order): the last entry of `ticks` is that row's first tick again, and its
  // time is the length of the first pass.
  bool repeated = false;
};

// Plays MOLK20.S3M from `folder` until the song repeats a row or `max_seconds` of song
// time have passed.
Course run_course(const std::filesystem::path& folder, double max_seconds);

// One line per position: "SECONDS ORDER PATTERN ROW TICK SPEED TEMPO", seconds with
// three decimals, the rest decimal (the columns openmpt123's progress line shows).
std::string format_line(const Position& p);
inline constexpr const char* header_line = "# seconds order pattern row tick speed tempo";

}  // namespace position_log
