// After Esc: the first 64 DAC entries (every text colour) fade up to white, the screen
// goes back to the ordinary 80-column layout with the signature at the top left, and
// the colours fade back to what they were.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine.h"

namespace adscroll {

inline constexpr std::size_t flashed_entries = 64;
inline constexpr int flash_steps = 64;

struct DacColour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const DacColour&, const DacColour&) = default;
};

using SavedPalette = std::array<DacColour, flashed_entries>;

// Plain port accesses, no retrace wait.
DacColour read_dac_entry(platform::Machine machine, std::uint8_t index);
void write_dac_entry(platform::Machine machine, std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Flash, restore, clear, signature, the empty line and the fade back. Returns when the
// colours are back; a failed write of the line ends the program with the palette white.
void flash_and_restore(platform::Machine machine);

}  // namespace adscroll
