#include "host/frame_dump.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>

#include "host/png.h"

namespace host {

std::string FrameDump::file_name(pc::TimePs at_ps, std::uint64_t number) {
  char name[64];
  std::snprintf(name, sizeof name, "%06" PRIu64 "-%" PRId64 ".png", number, pc::ps_to_us(at_ps));
  return name;
}

bool FrameDump::is_frame_name(const std::string& name) {
  const auto digits = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  };
  // What an earlier version left of a picture it was writing when it was stopped.
  if (name == ".partial.png") return true;
  if (!name.ends_with(".png")) return false;
  const std::string_view stem(name.data(), name.size() - 4);
  const std::size_t dash = stem.find('-');
  return dash != std::string_view::npos && dash >= 6 && digits(stem.substr(0, dash)) && digits(stem.substr(dash + 1));
}

std::string FrameDump::write(pc::TimePs at_ps, std::uint64_t number, const pc::VgaPicture& picture) {
  const std::string name = file_name(at_ps, number);
  const std::string written = (into_ / name).string();
  std::string e = write_png(written, picture);
  // The reason, under the name the user would have seen.
  if (!e.empty() && e.starts_with(written)) e.replace(0, written.size(), (shown_dir_ / name).string());
  return e;
}

}  // namespace host
