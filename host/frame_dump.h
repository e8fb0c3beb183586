// --dump-frames DIR: one PNG per shown picture that differs from the one before, named
// NNNNNN-T.png (picture number, six digits; virtual time in microseconds).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "pc/vga/vga.h"

namespace host {

class FrameDump {
 public:
  explicit FrameDump(std::filesystem::path dir) : dir_(std::move(dir)) {}

  // Creates the folder if needed; empty on success, else the reason.
  std::string open();
  // Empty on success, else the reason; the first failure ends the dump.
  std::string write(pc::TimePs at_ps, std::uint64_t number, const pc::VgaPicture& picture);

  static std::string file_name(pc::TimePs at_ps, std::uint64_t number);

 private:
  std::filesystem::path dir_;
};

}  // namespace host
