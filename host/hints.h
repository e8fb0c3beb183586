// Lines for the user on stderr that explain what the intro's silent behaviour means:
// it never says why it ended with exit code 2 or why it plays no sound, and a DOS
// program of its day was not expected to. The programs' stdout is never touched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace host {

// The song file the intro opens from its current directory.
inline constexpr const char* song_file_name = "MOLK20.S3M";

// Before the run, when the intro will run in silence though it may not look so: ULTRASND
// is not in `environment`, or DOS's environment block had no room for it (it is among
// `left_out`), or the port the intro takes from it is not the emulated card's
// `card_port` (none: no card, and nothing to say). One line, and how to mend it.
void hint_before_run(std::ostream& err, const std::string& program, const std::vector<std::string>& environment,
                     const std::vector<std::string>& left_out, std::optional<std::uint16_t> card_port);

// The variables DOS's environment block had no room for, as one line: the first few by
// name and how many more.
void hint_environment_left_out(std::ostream& err, const std::string& program,
                               const std::vector<std::string>& left_out, std::size_t block_bytes);

// The port the intro takes from ULTRASND's `value`: from its second
// character, as the intro reads it (0x200 + 16 x the character's low four bits).
std::uint16_t port_the_intro_reads(const std::string& value);

// After a run that ended with the program's own exit code `exit_code`: for 2 and 5, which
// file was looked for, where, and why it could not be opened, or for 5 that it ended
// before the loader had read all it needs; for 255, that it did not fit in memory; and
// for 0 with nothing `printed`, that the intro did not take the file as a song it plays
// (it says nothing of that itself, and has ended before showing anything).
void hint_after_run(std::ostream& err, const std::string& program, int exit_code, bool printed,
                    const std::filesystem::path& dir);

}  // namespace host
