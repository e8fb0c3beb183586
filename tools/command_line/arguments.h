// The build tools take words and file names, never options: an argument that begins
// with "-" is a request for the usage (--help, -h) or an option the tool does not know,
// and is never taken for a file to read or write.
#pragma once

#include <cstdio>
#include <optional>
#include <string_view>

namespace command_line {

// The exit code to end with at once, or none to go on: --help or -h prints `usage` on
// stdout (0); any other argument that looks like an option is refused on stderr with
// the usage (2, as for a wrong count of arguments).
inline std::optional<int> refuse_options(int argc, char** argv, const char* tool, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') continue;
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      return 0;
    }
    std::fprintf(stderr, "%s: unknown option %s\n%s", tool, argv[i], usage);
    return 2;
  }
  return std::nullopt;
}

}  // namespace command_line
