// The song's own instruments, synthesised from nothing but arithmetic, so every byte of
// the module is ours and the build repeats exactly (noise comes from a fixed-seed
// generator, never from the system).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace song {

struct SynthSample {
  std::vector<std::int8_t> data;  // signed 8-bit
  std::uint32_t c2_speed = 8363;  // the rate at which note C-4 plays the sample
  bool loops = false;
  std::uint32_t loop_begin = 0;
  std::uint32_t loop_end = 0;  // one past the last looped byte, as the format counts
};

// The recipes by name: kick, snare, hat, tom, crash, bass, lead, chip, pad.
// Throws std::invalid_argument for an unknown name.
SynthSample synthesise(const std::string& recipe);

const std::vector<std::string>& recipe_names();

}  // namespace song
