/*
 * Writes advice for the user to the stream the caller passes, before and after a run. The first
 * function looks only at the environment strings. The second picks at most one message from the
 * exit code and, for 2 and 5, probes the folder itself to tell a failed open from trouble after
 * it. That probe sees the folder as it is after the run.
 */
#include "host/hints.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// Why the song cannot be opened from `dir`, looked up as DOS would (in any case); empty
// when it can.
std::string why_song_cannot_be_opened(const std::filesystem::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::string("the folder cannot be read: ") + std::strerror(errno);
  std::string found;
  while (const dirent* e = ::readdir(d))
    if (::strcasecmp(e->d_name, song_file_name) == 0) {
      found = e->d_name;
      break;
    }
  ::closedir(d);
  if (found.empty()) return "there is no such file";
  const std::filesystem::path file = dir / found;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return found + ": " + std::strerror(errno);
  // stat follows links, so a link to a regular file passes. Testing before the open also keeps a
  // named pipe from blocking it until a writer comes.
  if (!S_ISREG(st.st_mode)) return found + " is not a file";
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return found + ": " + std::strerror(errno);
  ::close(fd);
  return {};
}

}  // namespace

void hint_before_run(std::ostream& err, const std::string& program, const std::vector<std::string>& environment) {
  // The "=" is part of the match: ULTRASNDX=1 does not count, while ULTRASND= with an empty value
  // does.
  for (const std::string& e : environment)
    if (e.starts_with("ULTRASND=")) return;
  err << program << ": ULTRASND is not set, so the intro runs without sound; to hear the music, set it to "
      << "the card's port, DMA and IRQ settings, for example ULTRASND=240,3,3,5,5\n";
}

void hint_after_run(std::ostream& err, const std::string& program, int exit_code, bool printed,
                    const std::filesystem::path& dir) {
  // Code 0 goes on only when nothing was printed; code 1, for example, gets no hint.
  if (exit_code != 2 && exit_code != 5 && exit_code != 255 && !(exit_code == 0 && !printed)) return;
  std::error_code ec;
  std::filesystem::path where = std::filesystem::absolute(dir, ec);
  // If the absolute path cannot be formed, the message shows the folder as it was given.
  if (ec) where = dir;
  where = where.lexically_normal();
  const std::string song = std::string(song_file_name) + " in " + where.string();
  if (exit_code == 0) {
    err << program << ": " << song
        << " is not a Scream Tracker 3 module the intro can play (it needs orders, instruments and patterns, "
           "and samples that fit the card's 1 MB), so it ended at once, as it does with such a file\n";
    return;
  }
  if (exit_code == 255) {
    err << program << ": exit code 255: " << song << " does not fit in the intro's memory (DOS refused a block)\n";
    return;
  }
  // 2 and 5 are also what DOS gives when the open itself fails (no file; not a file, or
  // no permission).
  const std::string why = why_song_cannot_be_opened(dir);
  if (!why.empty()) {
    err << program << ": exit code " << exit_code << ": the song " << song_file_name << " could not be opened in "
        << where.string() << " (" << why << "); put it there, or give its folder with --dir DIR\n";
    return;
  }
  // Here the probe has opened the file, so the cause is sought past the open.
  if (exit_code == 5)
    err << program << ": exit code 5: " << song
        << " ended before the intro had read all of it that it needs; the file is cut short or damaged\n";
  else
    err << program << ": exit code 2: DOS failed while reading " << song << "\n";
}

}  // namespace host
