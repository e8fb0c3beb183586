// What the card driver keeps: where the card sits and where the next sample byte goes.
#pragma once

#include <cstdint>

namespace intro {

struct CardState {
  std::uint16_t card_base_port = 0;
  // Card-memory address of the next uploaded byte; never reset.
  std::uint32_t dram_pointer = 0;
};

}  // namespace intro
