#include "host/hints.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "intro/gus/card.h"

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

std::uint16_t port_the_intro_reads(const std::string& value) {
  // The second character, or the NUL that ends a one-character value.
  return intro::card_port_from_ultrasnd(static_cast<std::uint8_t>(value.size() >= 2 ? value[1] : '\0'));
}

namespace {

std::string hex_port(std::uint16_t port) {
  char text[8];
  std::snprintf(text, sizeof text, "%X", port);
  return text;
}

// The port a user meant by the value's first field, when it is one ("2X0", X a hex digit).
std::optional<std::uint16_t> port_named_by(const std::string& value) {
  const std::string field = value.substr(0, value.find(','));
  if (field.size() != 3 || field[0] != '2' || field[2] != '0' || !std::isxdigit(static_cast<unsigned char>(field[1])))
    return std::nullopt;
  return static_cast<std::uint16_t>(std::stoul(field, nullptr, 16));
}

// The value as the user can read it back: quoted, control bytes escaped, cut short.
std::string shown_value(const std::string& value) {
  constexpr std::size_t most = 40;
  std::string shown = "\"";
  for (std::size_t i = 0; i < value.size() && i < most; ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      shown += esc;
    } else {
      shown += static_cast<char>(c);
    }
  }
  if (value.size() > most) shown += "...";
  return shown + "\"";
}

// How to set it for a card at `card_port`, as the end of a hint line.
std::string how_to_set(std::uint16_t card_port) {
  // The intro reads the port's middle digit as a decimal one: a card at 2A0 to 2F0 is
  // out of its reach.
  if (((card_port >> 4) & 0x0F) > 9)
    return "the intro reaches only a card at 200 to 290, so give the card one of those with --gus-port";
  return "set it to the card's port, DMA and IRQ settings, for example ULTRASND=" + hex_port(card_port) + ",3,3,5,5";
}

}  // namespace

void hint_before_run(std::ostream& err, const std::string& program, const std::vector<std::string>& environment,
                     const std::vector<std::string>& left_out, std::optional<std::uint16_t> card_port) {
  const std::string prefix = "ULTRASND=";
  const auto it = std::find_if(environment.begin(), environment.end(),
                               [&](const std::string& e) { return e.starts_with(prefix); });
  if (it == environment.end()) {
    err << program << ": ULTRASND is not set, so the intro runs without sound; to hear the music, set it to "
        << "the card's port, DMA and IRQ settings, for example ULTRASND=240,3,3,5,5\n";
    return;
  }
  if (std::find(left_out.begin(), left_out.end(), "ULTRASND") != left_out.end()) {
    err << program << ": ULTRASND did not fit in DOS's environment block, so the intro runs without sound; "
        << "run it with fewer or shorter variables (env -i ULTRASND=... PATH=\"$PATH\" ...)\n";
    return;
  }
  if (!card_port) return;  // --no-gus: the user took the card out
  const std::string value = it->substr(prefix.size());
  const std::uint16_t read = port_the_intro_reads(value);
  if (read == *card_port) return;
  const std::optional<std::uint16_t> named = port_named_by(value);
  std::string what;
  if (!named)
    what = "ULTRASND=" + shown_value(value) + " names no port (the intro reads it as " + hex_port(read) + ")";
  else if (*named != read)
    what = "ULTRASND names port " + hex_port(*named) + ", which the intro reads as " + hex_port(read) + " (it takes the middle digit for a decimal one)";
  else
    what = "ULTRASND names port " + hex_port(read);
  err << program << ": " << what << ", but the emulated card is at " << hex_port(*card_port)
      << " (set by --gus-port), so the intro runs without sound; " << how_to_set(*card_port) << "\n";
}

void hint_environment_left_out(std::ostream& err, const std::string& program,
                               const std::vector<std::string>& left_out, std::size_t block_bytes) {
  if (left_out.empty()) return;
  constexpr std::size_t named = 4;
  err << program << ": the environment does not fit DOS's " << block_bytes / 1024 << " KB block; left out:";
  for (std::size_t i = 0; i < left_out.size() && i < named; ++i) err << ' ' << left_out[i];
  if (left_out.size() > named) err << " and " << left_out.size() - named << " more";
  err << "\n";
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
