// --dump-frames DIR: one PNG per shown picture that differs from the one before, named
// NNNNNN-T.png (picture number, six digits; virtual time in microseconds). The pictures
// are written into a folder the caller stages; errors name them as they would be named
// in `shown_dir`, the folder the user asked for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "pc/vga/vga.h"

namespace host {

class FrameDump {
 public:
  FrameDump(std::filesystem::path into, std::filesystem::path shown_dir)
      : into_(std::move(into)), shown_dir_(std::move(shown_dir)) {}

  // Empty on success, else the reason; the first failure ends the dump.
  std::string write(pc::TimePs at_ps, std::uint64_t number, const pc::VgaPicture& picture);

  static std::string file_name(pc::TimePs at_ps, std::uint64_t number);
  // Whether `name` is one a frame dump writes: an earlier dump may be replaced by a new
  // one, a folder holding anything else may not.
  static bool is_frame_name(const std::string& name);

 private:
  std::filesystem::path into_;
  std::filesystem::path shown_dir_;
};

}  // namespace host
