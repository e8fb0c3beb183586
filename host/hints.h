// Lines for the user on stderr that explain what the intro's silent behaviour means:
// it never says why it ended with exit code 2 or why it plays no sound, and a DOS
// program of its day was not expected to. The programs' stdout is never touched.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace host {

// The song file the intro opens from its current directory.
inline constexpr const char* song_file_name = "MOLK20.S3M";

// Before the run: without ULTRASND in `environment` the intro runs in silence; say so,
// and how to set it.
void hint_before_run(std::ostream& err, const std::string& program, const std::vector<std::string>& environment);

// After a run that ended with the program's own exit code `exit_code`: for 2, which file
// was looked for, where, and why it could not be opened.
void hint_after_run(std::ostream& err, const std::string& program, int exit_code, const std::filesystem::path& dir);

}  // namespace host
