/*
 * Writes a block of bytes to a file in one call and passes back the system's reason if opening,
 * writing or closing fails.
 */
#include "host/card_memory_dump.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

bool write_card_memory(const std::string& path, std::span<const std::uint8_t> dram, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(dram.data(), 1, dram.size(), f) == dram.size();
  // Kept because fclose may change errno; fclose can itself fail while flushing buffered bytes.
  const int saved_errno = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    error = std::strerror(written ? errno : saved_errno);
    return false;
  }
  return true;
}

}  // namespace host
