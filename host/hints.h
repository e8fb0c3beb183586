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

// After a run that ended with the program's own exit code `exit_code`: for 2 and 5, which
// file was looked for, where, and why it could not be opened, or for 5 that it ended
// before the loader had read all it needs; for 255, that it did not fit in memory; and
// for 0 with nothing `printed`, that the intro did not take the file as a song it plays
// (it says nothing of that itself, and has ended before showing anything).
void hint_after_run(std::ostream& err, const std::string& program, int exit_code, bool printed,
                    const std::filesystem::path& dir);

}  // namespace host
