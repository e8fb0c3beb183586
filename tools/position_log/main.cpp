// position_log MODULE [--seconds S] [--rows]: plays an S3M module with the intro's
// loader and player on the emulated card and prints where the player stands at each
// player tick (with --rows: at the first tick of each row), until the song comes back
// to a row it has played or S seconds (default 3600) have passed. The last line of a
// song that repeats is the repeated row, at the length of its first pass.
// Exits 1 when the module cannot be read or the loader does not take it, 2 on a usage
// error.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "tools/position_log/position_log.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: position_log MODULE.s3m [--seconds S] [--rows]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path module;
  double seconds = 3600;
  bool rows_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rows") {
      rows_only = true;
    } else if (arg == "--seconds" && i + 1 < argc) {
      char* end = nullptr;
      seconds = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end != '\0' || !(seconds > 0)) return usage();
    } else if (module.empty() && !arg.starts_with("--")) {
      module = arg;
    } else {
      return usage();
    }
  }
  if (module.empty()) return usage();

  // The intro opens its song by its fixed name in the current directory.
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path(error) / ("position_log." + std::to_string(::getpid()));
  std::filesystem::create_directories(folder, error);
  if (!error) std::filesystem::copy_file(module, folder / "MOLK20.S3M", error);
  if (error) {
    std::fprintf(stderr, "position_log: cannot read %s: %s\n", module.c_str(), error.message().c_str());
    std::filesystem::remove_all(folder, error);
    return 1;
  }
  const position_log::Course course = position_log::run_course(folder, seconds);
  std::filesystem::remove_all(folder, error);
  if (!course.loaded) {
    std::fprintf(stderr, "position_log: the intro's loader does not take %s\n", module.c_str());
    return 1;
  }

  std::puts(position_log::header_line);
  for (const auto& at : course.ticks)
    if (!rows_only || at.tick == 0) std::puts(position_log::format_line(at).c_str());
  if (course.repeated && !course.ticks.empty())
    std::fprintf(stderr, "position_log: first pass %.3f s, then order %u row %u again\n",
                 course.ticks.back().seconds, course.ticks.back().order, course.ticks.back().row);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
