// The machine options: what an emulator's command line sets. The programs themselves
// take no command line and see none of this.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/pacer.h"
#include "pc/machine.h"

namespace host {

struct HostOptions {
  bool headless = false;
  std::optional<TimingMode> timing;  // unset: fast when headless, realtime in a window
  std::filesystem::path dir = ".";
  std::optional<std::uint16_t> gus_port = 0x240;
  pc::Adapter adapter = pc::Adapter::vga;
  pc::vga::Bus vga_bus = pc::vga::default_bus;
  std::vector<pc::KeyEvent> keys;
  std::optional<double> max_seconds;
  std::string trace_file;
  bool trace_reads = false;
  std::string wav_file;
  std::string dump_frames_dir;
  std::string dump_card_memory_file;
  std::string record_file;
  int scale = 0;  // 0: fit the display
  bool fullscreen = false;
  bool audio_stats = false;  // the audio device's underrun and drop counts at the end
  std::string video = "auto";  // how the window draws: auto, surface or renderer
  bool window_stats = false;   // how the window drew, and how often, at the end
  std::string stdout_charset = "auto";  // cp437, utf8, or auto: utf8 on a UTF-8 terminal

  TimingMode effective_timing() const {
    if (timing) return *timing;
    return headless ? TimingMode::fast : TimingMode::realtime;
  }
};

struct ParsedOptions {
  std::optional<HostOptions> options;  // none: the process should end with `exit_code`
  int exit_code = 0;
};

// What a program can make of the machine: `adscroll` has no use for the sound card's
// options or for a character set on its standard output, and is not offered them.
struct ProgramTraits {
  bool sound = true;
};

// Virtual times (--max-seconds, --keys) are finite and at most this many seconds, well
// inside the picosecond clock's range.
inline constexpr double max_virtual_seconds = 1'000'000;

// Parses the command line. --help goes to stdout (asked for, exit 0); errors go to
// stderr in one line.
ParsedOptions parse_options(int argc, char** argv, const std::string& program_name, ProgramTraits traits = {});

// "--max-seconds" text to seconds: a finite number above 0 and at most
// max_virtual_seconds; none, with the reason in `error`, otherwise.
std::optional<double> parse_max_seconds(const std::string& text, std::string& error);

// "5:01,5.05:81": seconds of virtual time, then a set-1 scan code in hex.
std::optional<std::vector<pc::KeyEvent>> parse_key_list(const std::string& text, std::string& error);

}  // namespace host
