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
  return write_png((dir_ / file_name(at_ps, number)).string(), picture);
}

}  // namespace host
