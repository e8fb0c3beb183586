// `--dump-card-memory FILE`: the card's whole sample memory, byte for byte, as it was
// when the machine stopped.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace host {

// False, with `error`, when the file cannot be written whole.
bool write_card_memory(const std::string& path, std::span<const std::uint8_t> dram, std::string& error);

}  // namespace host
