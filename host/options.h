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

  TimingMode effective_timing() const {
    if (timing) return *timing;
    return headless ? TimingMode::fast : TimingMode::realtime;
  }
};

struct ParsedOptions {
  std::optional<HostOptions> options;  // none: the process should end with `exit_code`
  int exit_code = 0;
};

// Parses the command line; help and errors go to stderr, never stdout.
ParsedOptions parse_options(int argc, char** argv, const std::string& program_name);

// "5:01,5.05:81": seconds of virtual time, then a set-1 scan code in hex.
std::optional<std::vector<pc::KeyEvent>> parse_key_list(const std::string& text, std::string& error);

}  // namespace host
