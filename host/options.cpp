/*
 * Turns the command line into a HostOptions or an exit code to end with. CLI11 splits the
 * arguments and stores them, some straight into the result and some as text in locals, which the
 * checks after the parse convert or refuse. The small number parsers accept a value only when the
 * whole text is used up and answer failure with an empty optional. The first check that fails ends
 * the work with one line on stderr, and the directory is tested last.
 */
#include "host/options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>

#include <dirent.h>
#include <sys/stat.h>

#include "host/exit_codes.h"

namespace host {

namespace {

// Reads hex with or without 0x, a prefix from_chars does not take itself: "240" and "0x240" both
// give 576. A bare "0x" is too short to lose its prefix, so the parse stops at the x and the text
// is refused.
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

// Why `dir` cannot serve as the current directory; empty when it can.
std::string directory_problem(const std::filesystem::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "not a directory";
  // stat needs no read permission on the directory itself, so opening it is what shows that its
  // entries can be listed. The handle is closed at once.
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::strerror(errno);
  ::closedir(d);
  return {};
}

// A decimal number of seconds, the whole text.
std::optional<double> parse_seconds(const std::string& text) {
  double value = 0;
  // from_chars ignores the locale, so the decimal mark is a point whatever the user's settings. It
  // skips no leading blanks, and the end pointer gives away a tail such as the s in "5s". It does
  // read "inf", "nan" and negative numbers, so callers must check the range themselves.
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::string range_text() {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", max_virtual_seconds);
  return text;
}

// The names --vga-bus takes, in the order the help lists them.
const std::map<std::string, pc::vga::Bus> vga_bus_names = {
    {"isa8", pc::vga::Bus::isa8},
    {"isa16", pc::vga::Bus::isa16},
    {"local", pc::vga::Bus::local},
    {"instant", pc::vga::Bus::instant},
};

// What --help says before the options: what the program is, what it needs, an example.
std::string about_text(const std::string& name, bool sound) {
  if (sound)
    return name +
           ": a DOS intro from the 1990s, run on an emulated 386 PC with a VGA and a Gravis\n"
           "UltraSound. It plays its song MOLK20.S3M, read from the current directory (--dir), on\n"
           "the card while a picture sequence runs, then prints its closing credits and ends.\n"
           "As on DOS, ULTRASND tells it where the card is (without it the intro runs silent):\n"
           "  ULTRASND=240,3,3,5,5 build/run/bin/intro --dir build/run/bin   (in the source tree)\n"
           "  molk20-intro                                                   (installed: it sets both)\n"
           "The program takes no command line; the options set up the machine.\n";
  return name +
         ": a DOS text-mode advert from the 1990s, run on an emulated 386 PC with a VGA.\n"
         "It pans smoothly to and fro over a text picture twice as wide as the screen until\n"
         "Esc is pressed.\n"
         "  build/run/bin/adscroll          (installed: molk20-adscroll)\n"
         "The program takes no command line; the options set up the machine.\n";
}

// What --help says after the options: the window's own keys and the exit codes.
std::string keys_and_exit_codes_text(const std::string& name, bool sound) {
  return "In the window:\n"
         "  F11, Alt+Enter      full screen on and off\n"
         "  F12                 save the picture shown as " + name + "-shot-NNNN.png in the current folder\n"
         "  any other key       goes to the PC" + (sound ? " (the intro reads none)" : " (Esc ends the advert)") + "; once the program has\n"
         "                      ended, closes the window\n"
         "  closing it, Ctrl-C  stop the run\n"
         "\n"
         "Exit codes:\n"
         "  0-255  the program's own: " +
         (sound ? "0 a normal run, 2 MOLK20.S3M missing, 5 it cannot be read,\n"
                  "         255 out of memory\n"
                : "0, or when its standard output fails 101 (disk full) or\n"
                  "         DOS's error number (5 access denied, 6 invalid handle)\n") +
         "  64     a host error: a bad option or --dir, an output that cannot be written\n"
         "  124    --max-seconds reached\n"
         "  130    stopped (window closed, Ctrl-C) before the program ended\n";
}

}  // namespace

std::optional<double> parse_max_seconds(const std::string& text, std::string& error) {
  const std::optional<double> s = parse_seconds(text);
  // isfinite has to be asked as well as the range: both comparisons are false for a NaN, which
  // would pass them. Zero is refused here, though a key's time may be zero.
  if (!s || !std::isfinite(*s) || *s <= 0 || *s > max_virtual_seconds) {
    error = "give seconds of virtual time above 0 and at most " + range_text();
    return std::nullopt;
  }
  return s;
}

// Walks the text item by item and gives up at the first bad one, so the caller gets the whole list
// or a message, never a part of the list. Events keep the order of the text; their times are not
// compared with each other.
std::optional<std::vector<pc::KeyEvent>> parse_key_list(const std::string& text, std::string& error) {
  std::vector<pc::KeyEvent> keys;
  std::size_t at = 0;
  // With <= an empty item is seen too: empty text or a trailing comma gives one more pass, which
  // finds no colon and is refused. For the 12 characters of "5:01,5.05:81", `at` goes 0, 5, 13 and
  // the loop ends.
  while (at <= text.size()) {
    // With no comma left find returns npos, the largest size_t, and min turns that into the end of
    // the text.
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    const std::size_t colon = item.find(':');
    if (colon == std::string::npos) {
      error = "key \"" + item + "\" is not SECONDS:SCANCODE";
      return std::nullopt;
    }
    unsigned code = 0;
    // The split is at the first colon, so a second one stays in this part and fails the hex parse.
    const std::string c = item.substr(colon + 1);
    const std::optional<double> when = parse_seconds(item.substr(0, colon));
    auto [cp, cec] = std::from_chars(c.data(), c.data() + c.size(), code, 16);
    if (!when || !std::isfinite(*when) || *when < 0 || *when > max_virtual_seconds) {
      error = "key \"" + item + "\": the time must be seconds from 0 to " + range_text();
      return std::nullopt;
    }
    const double seconds = *when;
    // Parsed as unsigned and compared afterwards, so that hex 100 is an error instead of wrapping
    // to 0 in the byte stored below.
    if (cec != std::errc{} || cp != c.data() + c.size() || c.empty() || code > 0xFF) {
      error = "key \"" + item + "\": the scan code must be one hex byte";
      return std::nullopt;
    }
    keys.push_back({pc::seconds_to_ps(seconds), static_cast<std::uint8_t>(code)});
    at = comma + 1;
  }
  return keys;
}

// Registers the options, parses, then checks, in that order: CLI11 keeps references to `o` and to
// the locals and fills them during the parse, so they hold nothing of the user's before it. Both
// must outlive `app`'s use of them.
ParsedOptions parse_options(int argc, char** argv, const std::string& program_name, ProgramTraits traits) {
  HostOptions o;
  CLI::App app{about_text(program_name, traits.sound), program_name};
  app.footer(keys_and_exit_codes_text(program_name, traits.sound));
  app.get_formatter()->column_width(30);

  bool fast = false, realtime = false, no_gus = false;
  // `adapter` starts as a valid name, so its check passes when the option is absent. The other
  // texts are looked at only when their option was counted, which tells an empty value from one
  // not given.
  std::string gus_port, adapter = "vga", vga_bus, keys, max_seconds, dir;

  app.add_flag("--headless", o.headless, "No window and no audio device; implies --fast unless --realtime");
  app.add_flag("--fast", fast, "Virtual time moves by a cost model only: deterministic and far faster than real time");
  app.add_flag("--realtime", realtime, "Virtual time follows the wall clock (default in a window)");
  app.add_option("--dir", dir, "The emulated current directory (default: the process's own)")->type_name("DIR");
  // Without sound these options are not registered, so the help leaves them out, CLI11 refuses
  // them as unknown, and their fields keep the defaults.
  if (traits.sound) {
    app.add_option("--gus-port", gus_port, "I/O base of the emulated card, hex 200 to 2F0 (default 240)")
        ->type_name("HEX");
    app.add_flag("--no-gus", no_gus, "No card in the machine (the program still believes ULTRASND)");
  }
  app.add_option("--adapter", adapter, "vga, or ega: a BIOS without the VGA display-combination query")
      ->type_name("vga|ega");
  app.add_option("--vga-bus", vga_bus,
                 "The VGA's bus, what a write to video memory costs: isa8 (720 ns a byte), isa16 (360 ns a "
                 "word; the default), local (90 ns a double word), instant")
      ->type_name("isa8|isa16|local|instant");
  app.add_option("--keys", keys, "Scripted key presses SECONDS:SCANCODE,... (5:01,5.05:81 presses and releases Esc)")
      ->type_name("LIST");
  app.add_option("--max-seconds", max_seconds,
                 "Stop after SECONDS of virtual time (above 0, at most " + range_text() + "); the host then exits 124")
      ->type_name("SECONDS");
  app.add_option("--trace", o.trace_file, "Write the bus trace to FILE")->type_name("FILE");
  app.add_flag("--trace-reads", o.trace_reads, "Trace port reads too");
  if (traits.sound) {
    app.add_option("--wav", o.wav_file, "Write the card's output, as heard, to FILE (44100 Hz stereo)")
        ->type_name("FILE");
    app.add_option("--dump-card-memory", o.dump_card_memory_file,
                   "Write the card's 1 MB of sample memory to FILE when the machine stops")
        ->type_name("FILE");
  }
  app.add_option("--dump-frames", o.dump_frames_dir,
                 "One PNG per shown picture that differs from the one before, in DIR; the last screen last")
      ->type_name("DIR");
  app.add_option("--record", o.record_file, "Video with sound through ffmpeg to FILE; the last screen held 3 s")
      ->type_name("FILE");
  if (traits.sound)
    app.add_option("--stdout-charset", o.stdout_charset,
                   "cp437 (the program's bytes unchanged), utf8 (shown as UTF-8), or auto: utf8 on a UTF-8 "
                   "terminal, cp437 into a file or pipe (the default)")
        ->type_name("cp437|utf8|auto");
  app.add_option("--scale", o.scale, "Window size as a multiple of the 4:3 picture (default: fit the display)")
      ->type_name("N");
  app.add_flag("--fullscreen", o.fullscreen, "Start in full screen (F11 toggles)");
  app.add_option("--video", o.video,
                 "How the window draws: surface (the processor scales into the window), renderer (SDL's "
                 "renderer, on the GPU, with vsync), auto (the renderer unless it has no GPU; the default)")
      ->type_name("auto|surface|renderer");
  app.add_flag("--window-stats", o.window_stats,
               "At the end, print how the window drew and how many pictures it got and showed on stderr");
  if (traits.sound)
    app.add_flag("--audio-stats", o.audio_stats,
                 "At the end, print the audio device's underruns and dropped frames on stderr (they are printed "
                 "anyway when not zero)");

  // Prints the one line and builds the result without options, so a failing check can simply
  // return what this returns.
  auto fail = [&](const std::string& message) {
    std::cerr << program_name << ": " << message << "\n";
    return ParsedOptions{std::nullopt, exit_host_error};
  };
  try {
    // Throws for --help as well as for errors. CallForHelp derives from ParseError, so its handler
    // must come first, or asking for help would be reported as an error.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help() << std::flush;
    return {std::nullopt, 0};
  } catch (const CLI::ParseError& e) {
    // The message loses its trailing newlines so that the hint added below stays on the same line.
    std::string what = e.what();
    while (!what.empty() && what.back() == '\n') what.pop_back();
    return fail(what + " (" + program_name + " --help lists the options)");
  }

  // Each value is checked here, with one line that names the option and says what it takes.
  auto one_of = [](const std::string& value, std::initializer_list<const char*> allowed) {
    for (const char* a : allowed)
      if (value == a) return true;
    return false;
  };
  if (!one_of(adapter, {"vga", "ega"})) return fail("--adapter " + adapter + ": give vga or ega");
  if (!one_of(o.video, {"auto", "surface", "renderer"}))
    return fail("--video " + o.video + ": give auto, surface or renderer");
  // adscroll prints ASCII only: its bytes go out as written.
  if (!traits.sound) o.stdout_charset = "cp437";
  if (!one_of(o.stdout_charset, {"auto", "cp437", "utf8"}))
    return fail("--stdout-charset " + o.stdout_charset + ": give cp437, utf8 or auto");
  // The field's 0 means fit the display, so the range is tested only when the option was given; an
  // explicit --scale 0 is refused.
  if (app.count("--scale") > 0 && (o.scale < 1 || o.scale > 8))
    return fail("--scale " + std::to_string(o.scale) + ": give a whole number from 1 to 8");
  if (fast && realtime) return fail("--fast and --realtime exclude each other");
  // With neither flag `timing` stays unset and effective_timing() decides from `headless`; a flag
  // given here overrides that, so --headless --realtime follows the wall clock.
  if (fast) o.timing = TimingMode::fast;
  if (realtime) o.timing = TimingMode::realtime;
  // `sound` is tested first because count() throws for an option that was never registered.
  const bool port_given = traits.sound && app.count("--gus-port") > 0;
  if (no_gus && port_given) return fail("--no-gus and --gus-port exclude each other");
  // The field starts at 0x240, so a machine without the card needs it emptied; with neither option
  // the default stands.
  if (no_gus) o.gus_port.reset();
  if (port_given) {
    o.gus_port = parse_gus_port(gus_port);
    if (!o.gus_port)
      return fail("--gus-port \"" + gus_port + "\": give a hex port from 200 to 2F0 in steps of 10");
  }
  o.adapter = adapter == "ega" ? pc::Adapter::ega : pc::Adapter::vga;
  // When the option is absent the field keeps default_bus, and the empty text is not looked up.
  if (app.count("--vga-bus") > 0) {
    const auto bus = vga_bus_names.find(vga_bus);
    if (bus == vga_bus_names.end()) return fail("--vga-bus " + vga_bus + ": give isa8, isa16, local or instant");
    o.vga_bus = bus->second;
  }
  if (app.count("--keys") > 0) {
    std::string error;
    auto parsed = parse_key_list(keys, error);
    if (!parsed) return fail("--keys: " + error);
    o.keys = std::move(*parsed);
  }
  if (app.count("--max-seconds") > 0) {
    std::string error;
    o.max_seconds = parse_max_seconds(max_seconds, error);
    if (!o.max_seconds) return fail("--max-seconds \"" + max_seconds + "\": " + error);
  }
  if (app.count("--dir") > 0) {
    // Without this an empty path would reach stat and be reported as a missing file.
    if (dir.empty()) return fail("--dir \"\": give a directory");
    o.dir = dir;
  }
  // Runs without --dir too, on the default ".", so a current directory that cannot be opened also
  // ends the program here, with the system's reason.
  if (const std::string why = directory_problem(o.dir); !why.empty())
    return fail("--dir " + o.dir.string() + ": cannot open it: " + why);
  return {std::move(o), 0};
}

}  // namespace host
