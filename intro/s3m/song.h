// The song in memory, as the loader leaves it for the player.
#pragma once

#include <cstdint>

#include "intro/dos/dos_services.h"

namespace intro {

struct Program;

struct SongVariables {
  FileHandle module_file = 0;
  std::uint16_t order_count = 0;
  std::uint16_t instrument_count = 0;
  std::uint16_t pattern_count = 0;
  std::uint8_t channel_count = 32;
  std::uint8_t global_volume = 64;
  std::uint8_t speed = 6;
  std::uint8_t tempo = 125;
  bool samples_signed = false;
  bool stereo = false;
  BlockHandle order_list = 0;
  BlockHandle instrument_table = 0;
  BlockHandle pattern_table = 0;
  BlockHandle channel_states = 0;
};

struct Song {
  SongVariables vars;
};

inline constexpr char module_file_name[] = "MOLK20.S3M";

bool load_module(Program& p);
void free_module_memory(Program& p);

}  // namespace intro
