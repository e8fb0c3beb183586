#include "host/frame_dump.h"

#include <cinttypes>
#include <cstdio>
#include <system_error>

#include "host/png.h"

namespace host {

std::string FrameDump::open() {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec) return dir_.string() + ": " + ec.message();
  if (!std::filesystem::is_directory(dir_, ec)) return dir_.string() + ": not a folder";
  return {};
}

std::string FrameDump::file_name(pc::TimePs at_ps, std::uint64_t number) {
  char name[64];
  std::snprintf(name, sizeof name, "%06" PRIu64 "-%" PRId64 ".png", number, pc::ps_to_us(at_ps));
  return name;
}

std::string FrameDump::write(pc::TimePs at_ps, std::uint64_t number, const pc::VgaPicture& picture) {
  // Under a temporary name first: a picture file in the folder is always a whole one.
  const std::filesystem::path final_path = dir_ / file_name(at_ps, number);
  const std::filesystem::path partial = dir_ / ".partial.png";
  if (std::string e = write_png(partial.string(), picture); !e.empty()) {
    std::error_code ec;
    std::filesystem::remove(partial, ec);
    // The reason, under the name the user would have seen.
    if (e.starts_with(partial.string())) e.replace(0, partial.string().size(), final_path.string());
    return e;
  }
  std::error_code ec;
  std::filesystem::rename(partial, final_path, ec);
  if (ec) return final_path.string() + ": " + ec.message();
  return {};
}

}  // namespace host
