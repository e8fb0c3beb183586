#include "host/options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <iostream>
#include <map>

#include "host/exit_codes.h"

namespace host {

namespace {

std::optional<std::uint16_t> parse_gus_port(const std::string& text) {
  unsigned value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (text.size() > 2 && (text.starts_with("0x") || text.starts_with("0X"))) first += 2;
  auto [ptr, ec] = std::from_chars(first, last, value, 16);
  if (ec != std::errc{} || ptr != last || first == last) return std::nullopt;
  // The card's jumpers offer 0x200 to 0x2F0 in steps of 0x10, the ports the driver can name.
  if (value < 0x200 || value > 0x2F0 || (value & 0x0F) != 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// The names --vga-bus takes, in the order the help lists them.
const std::map<std::string, pc::vga::Bus> vga_bus_names = {
    {"isa8", pc::vga::Bus::isa8},
    {"isa16", pc::vga::Bus::isa16},
    {"local", pc::vga::Bus::local},
    {"instant", pc::vga::Bus::instant},
};

}  // namespace

std::optional<std::vector<pc::KeyEvent>> parse_key_list(const std::string& text, std::string& error) {
  std::vector<pc::KeyEvent> keys;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    const std::size_t colon = item.find(':');
    if (colon == std::string::npos) {
      error = "key \"" + item + "\" is not SECONDS:SCANCODE";
      return std::nullopt;
    }
    double seconds = 0;
    unsigned code = 0;
    const std::string s = item.substr(0, colon);
    const std::string c = item.substr(colon + 1);
    auto [sp, sec] = std::from_chars(s.data(), s.data() + s.size(), seconds);
    auto [cp, cec] = std::from_chars(c.data(), c.data() + c.size(), code, 16);
    if (sec != std::errc{} || sp != s.data() + s.size() || s.empty() || !std::isfinite(seconds) || seconds < 0) {
      error = "key \"" + item + "\": the time must be seconds, 0 or more";
      return std::nullopt;
    }
    if (cec != std::errc{} || cp != c.data() + c.size() || c.empty() || code > 0xFF) {
      error = "key \"" + item + "\": the scan code must be one hex byte";
      return std::nullopt;
    }
    keys.push_back({pc::seconds_to_ps(seconds), static_cast<std::uint8_t>(code)});
    at = comma + 1;
  }
  return keys;
}

ParsedOptions parse_options(int argc, char** argv, const std::string& program_name) {
  HostOptions o;
  CLI::App app{program_name + " on an emulated 386 PC with a VGA and a Gravis UltraSound.\n"
               "The program takes no command line; these options set up the machine.",
               program_name};
  app.get_formatter()->column_width(28);

  bool fast = false, realtime = false, no_gus = false;
  std::string gus_port, adapter = "vga", vga_bus, keys;
  double max_seconds = 0;

  app.add_flag("--headless", o.headless, "No window and no audio device; implies --fast unless --realtime");
  app.add_flag("--fast", fast, "Virtual time moves by a cost model only: deterministic and far faster than real time");
  app.add_flag("--realtime", realtime, "Virtual time follows the wall clock (default in a window)");
  app.add_option("--dir", o.dir, "The emulated current directory (default: the process's own)");
  app.add_option("--gus-port", gus_port, "I/O base of the emulated card, hex 200 to 2F0 (default 240)");
  app.add_flag("--no-gus", no_gus, "No card in the machine (the program still believes ULTRASND)");
  app.add_option("--adapter", adapter, "vga, or ega: a BIOS without the VGA display-combination query")
      ->check(CLI::IsMember({"vga", "ega"}));
  app.add_option("--vga-bus", vga_bus,
                 "The VGA's bus, what a write to video memory costs: isa8 (720 ns a byte), isa16 (360 ns a "
                 "word; the default), local (90 ns a double word), instant")
      ->check(CLI::IsMember({"isa8", "isa16", "local", "instant"}));
  app.add_option("--keys", keys, "Scripted key presses SECONDS:SCANCODE,... (5:01,5.05:81 presses and releases Esc)");
  app.add_option("--max-seconds", max_seconds, "Stop after S seconds of virtual time; the host then exits 124")
      ->check(CLI::PositiveNumber);
  app.add_option("--trace", o.trace_file, "Write the bus trace to FILE");
  app.add_flag("--trace-reads", o.trace_reads, "Trace port reads too");
  app.add_option("--wav", o.wav_file, "Write the card's output, as heard, to FILE (44100 Hz stereo)");
  app.add_option("--dump-frames", o.dump_frames_dir, "One PNG per shown picture that differs from the one before, in DIR");
  app.add_option("--dump-card-memory", o.dump_card_memory_file, "Write the card's 1 MB of sample memory when the machine stops");
  app.add_option("--record", o.record_file, "Video with sound through ffmpeg");
  app.add_option("--scale", o.scale, "Window size as a multiple of the 4:3 picture (default: fit the display)")
      ->check(CLI::Range(1, 8));
  app.add_flag("--fullscreen", o.fullscreen, "Start in full screen (F11 toggles)");
  app.add_option("--video", o.video,
                 "How the window draws: surface (the processor scales into the window), renderer (SDL's "
                 "renderer, on the GPU, with vsync), auto (the renderer unless it has no GPU; the default)")
      ->check(CLI::IsMember({"auto", "surface", "renderer"}));
  app.add_flag("--window-stats", o.window_stats,
               "At the end, print how the window drew and how many pictures it got and showed on stderr");
  app.add_flag("--audio-stats", o.audio_stats,
               "At the end, print the audio device's underruns and dropped frames on stderr (they are printed "
               "anyway when not zero)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    std::cerr << app.help();
    return {std::nullopt, 0};
  } catch (const CLI::ParseError& e) {
    std::cerr << program_name << ": " << e.what() << "\n\n" << app.help();
    return {std::nullopt, exit_host_error};
  }

  auto fail = [&](const std::string& message) {
    std::cerr << program_name << ": " << message << "\n";
    return ParsedOptions{std::nullopt, exit_host_error};
  };
  if (fast && realtime) return fail("--fast and --realtime exclude each other");
  if (fast) o.timing = TimingMode::fast;
  if (realtime) o.timing = TimingMode::realtime;
  if (no_gus && !gus_port.empty()) return fail("--no-gus and --gus-port exclude each other");
  if (no_gus) o.gus_port.reset();
  if (!gus_port.empty()) {
    o.gus_port = parse_gus_port(gus_port);
    if (!o.gus_port) return fail("--gus-port " + gus_port + ": give a hex port from 200 to 2F0 in steps of 10");
  }
  o.adapter = adapter == "ega" ? pc::Adapter::ega : pc::Adapter::vga;
  if (!vga_bus.empty()) o.vga_bus = vga_bus_names.at(vga_bus);
  if (!keys.empty()) {
    std::string error;
    auto parsed = parse_key_list(keys, error);
    if (!parsed) return fail("--keys: " + error);
    o.keys = std::move(*parsed);
  }
  if (max_seconds > 0) o.max_seconds = max_seconds;
  std::error_code ec;
  if (!std::filesystem::is_directory(o.dir, ec)) return fail("--dir " + o.dir.string() + ": no such directory");
  return {std::move(o), 0};
}

}  // namespace host
