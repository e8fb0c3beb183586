// A bus cycle on its way to the chip: what the card queues for the chip's thread.
#pragma once

#include <cstdint>

#include "pc/time.h"

namespace pc::gf1 {

// A bus cycle that reaches the chip, with the selects it was made under.
struct ChipWrite {
  enum class Kind : std::uint8_t {
    data_high,    // 8-bit data port
    data_low,     // 16-bit data port's low byte on its own
    data_word,    // 16-bit data port
    dram,         // DRAM data port
    line_output,  // the board's mix latch: value 1 connects the line output, 0 cuts it
    catch_up,     // nothing written: the output brought up to the cycle's time
  };
  TimePs at_ps;
  std::uint16_t value;
  std::uint8_t voice_select;
  std::uint8_t register_select;
  Kind kind;
};

}  // namespace pc::gf1
