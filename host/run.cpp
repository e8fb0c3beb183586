#include "host/run.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "host/card_memory_dump.h"
#include "host/closing_screen.h"
#include "host/exit_codes.h"
#include "host/frame_dump.h"
#include "host/hints.h"
#include "host/options.h"
#include "host/picture.h"
#include "host/quiet_libraries.h"
#include "host/recorder.h"
#include "host/stdout_charset.h"
#include "host/wav_writer.h"
#include "host/window.h"
#if MOLK_HAVE_SDL
#include "host/audio_output.h"
#endif

extern char** environ;

namespace host {

namespace {

std::atomic<pc::Machine*> interrupted_machine{nullptr};

void on_interrupt_signal(int) {
  if (pc::Machine* m = interrupted_machine.load()) m->request_stop();
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

std::vector<std::string> process_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

bool display_available() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

int exit_code_of(const pc::RunResult& r) {
  switch (r.reason) {
    case pc::StopReason::program_exit:
    case pc::StopReason::returned:
      return r.exit_code;
    case pc::StopReason::time_limit:
      return exit_time_limit;
    case pc::StopReason::host_request:
      return exit_stopped_by_user;
  }
  return exit_host_error;
}

}  // namespace

int run_program(int argc, char** argv, const ProgramInfo& program) {
  // A closed pipe on stdout is an output error the program sees, not a reason to die.
  std::signal(SIGPIPE, SIG_IGN);

  ParsedOptions parsed = parse_options(argc, argv, program.name, {program.sound});
  if (!parsed.options) return parsed.exit_code;
  HostOptions& o = *parsed.options;

  if (!o.headless && !display_available()) {
    std::cerr << program.name << ": no display found; running headless\n";
    o.headless = true;
  }
  std::unique_ptr<Window> window;
  if (!o.headless) {
    quiet_library_messages();
    std::string why;
    const VideoOutput output = o.video == "surface"    ? VideoOutput::surface
                               : o.video == "renderer" ? VideoOutput::renderer
                                                       : VideoOutput::automatic;
    window = Window::open({program.name, o.scale, o.fullscreen, output}, why);
    if (!window) {
      // The user asked for a window, so the run keeps its pace unless told otherwise.
      const bool paced = !o.timing;
      std::cerr << program.name << ": cannot open a window (" << why << "); running headless"
                << (paced ? ", in real time as in a window (--fast runs at full speed)" : "") << "\n";
      o.headless = true;
      if (paced) o.timing = pc::TimingMode::realtime;
    }
  }
  if (!o.dump_card_memory_file.empty() && !o.gus_port) {
    std::cerr << program.name << ": --dump-card-memory: there is no card in the machine (--no-gus)\n";
    return exit_host_error;
  }

  // Output files are created before the program runs, so a bad path costs no run.
  std::unique_ptr<WavWriter> wav;
  if (!o.wav_file.empty()) {
    std::string error;
    wav = WavWriter::create(o.wav_file, error);
    if (!wav) {
      std::cerr << program.name << ": --wav " << o.wav_file << ": " << error << "\n";
      return exit_host_error;
    }
  }
  std::unique_ptr<std::FILE, FileCloser> card_memory_file;
  if (!o.dump_card_memory_file.empty()) {
    card_memory_file.reset(std::fopen(o.dump_card_memory_file.c_str(), "wb"));
    if (!card_memory_file) {
      std::cerr << program.name << ": --dump-card-memory " << o.dump_card_memory_file << ": " << std::strerror(errno)
                << "\n";
      return exit_host_error;
    }
    card_memory_file.reset();
  }


  std::unique_ptr<std::FILE, FileCloser> trace_file;
  if (!o.trace_file.empty()) {
    trace_file.reset(std::fopen(o.trace_file.c_str(), "wb"));
    if (!trace_file) {
      std::cerr << program.name << ": --trace " << o.trace_file << ": " << std::strerror(errno) << "\n";
      return exit_host_error;
    }
    static char buffer[1 << 20];
    std::setvbuf(trace_file.get(), buffer, _IOFBF, sizeof buffer);
  }

  // A UTF-8 terminal is shown the program's code page 437 as the characters it means.
  const std::unique_ptr<pc::OutputSink> standard_output = stdout_sink_for(o.stdout_charset);

  pc::MachineConfig config;
  config.standard_output = standard_output.get();
  config.timing = o.effective_timing();
  config.current_dir = o.dir;
  config.gus_port = o.gus_port;
  config.adapter = o.adapter;
  config.vga_bus = o.vga_bus;
  config.keys = o.keys;
  if (o.max_seconds) config.stop_at_ps = pc::seconds_to_ps(*o.max_seconds);
  config.environment = process_environment();
  config.program_path = program.dos_path;
  config.trace = trace_file.get();
  config.trace_reads = o.trace_reads;

  if (program.sound) hint_before_run(std::cerr, program.name, config.environment);
  pc::Machine machine(std::move(config));
  if (!machine.booted()) {
    std::cerr << program.name << ": --dir " << o.dir.string() << ": cannot open it\n";
    return exit_host_error;
  }
  if (const std::vector<std::string>& left_out = machine.dos().environment_left_out(); !left_out.empty()) {
    std::cerr << program.name << ": the environment does not fit DOS's " << pc::Dos::max_environment_bytes / 1024
              << " KB block; left out:";
    for (const std::string& name : left_out) std::cerr << ' ' << name;
    std::cerr << "\n";
  }

  // What the display shows goes to the trace, the frame dump, the video and the window.
  PictureFanout pictures;
  std::string capture_error;
  if (pc::Trace* t = machine.trace())
    pictures.add_new_picture_handler(
        [t](pc::TimePs at, std::uint64_t n, const pc::VgaPicture& p) { t->frame(at, n, picture_crc(p)); });
  std::unique_ptr<FrameDump> dump;
  if (!o.dump_frames_dir.empty()) {
    dump = std::make_unique<FrameDump>(o.dump_frames_dir);
    if (std::string e = dump->open(); !e.empty()) {
      std::cerr << program.name << ": --dump-frames " << e << "\n";
      return exit_host_error;
    }
    pictures.add_new_picture_handler([&](pc::TimePs at, std::uint64_t n, const pc::VgaPicture& p) {
      if (!capture_error.empty()) return;
      if (std::string e = dump->write(at, n, p); !e.empty()) {
        capture_error = "--dump-frames " + e;
        machine.request_stop();
      }
    });
  }
  std::unique_ptr<Recorder> recorder;
  if (!o.record_file.empty()) {
    recorder = std::make_unique<Recorder>(o.record_file, machine.gus() != nullptr, o.headless, o.max_seconds.value_or(0));
    if (std::string e = recorder->start(); !e.empty()) {
      std::cerr << program.name << ": --record " << o.record_file << ": " << e << "\n";
      return exit_host_error;
    }
    machine.add_audio_sink(recorder.get());
    pictures.add_every_picture_handler(
        [&](pc::TimePs, std::uint64_t frame, const pc::VgaPicture& p) { recorder->picture(frame, p); });
  }
  if (wav) machine.add_audio_sink(wav.get());
#if MOLK_HAVE_SDL
  // In a window the card is heard through the host's audio device.
  std::unique_ptr<AudioOutput> speakers;
  if (window && machine.gus()) {
    speakers = std::make_unique<AudioOutput>(AudioOutput::Settings{}, std::cerr, program.name);
    machine.add_audio_sink(speakers.get());
  }
#endif
  // With nobody watching, the display is not scanned out at all.
  if (window || !pictures.empty()) machine.vga().set_picture_sink(&pictures);

  interrupted_machine.store(&machine);
  std::signal(SIGINT, on_interrupt_signal);
  std::signal(SIGTERM, on_interrupt_signal);
  pc::Program entry = program.entry;
#if MOLK_HAVE_SDL
  if (speakers) {
    // Marked on the guest thread as the program ends, however it ends, so the ring
    // draining after the last sound is not taken for an underrun.
    entry = [&speakers, inner = program.entry](pc::Cpu& cpu) {
      struct Ended {
        AudioOutput& out;
        ~Ended() { out.end_of_sound(); }
      } ended{*speakers};
      inner(cpu);
    };
  }
#endif
  const pc::RunResult result = window ? window->run(machine, entry, pictures) : machine.run(entry);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  interrupted_machine.store(nullptr);
  machine.vga().set_picture_sink(nullptr);

  if (std::string e = capture_last_screen(machine, result, pictures, dump.get(), recorder.get());
      !e.empty() && capture_error.empty())
    capture_error = e;
  if (recorder) {
    if (std::string e = recorder->finish(); !e.empty() && capture_error.empty())
      capture_error = "--record " + o.record_file + ": " + e;
  }
  if (!capture_error.empty()) {
    std::cerr << program.name << ": " << capture_error << "\n";
    return exit_host_error;
  }

  if (trace_file && std::fflush(trace_file.get()) != 0) {
    std::cerr << program.name << ": --trace " << o.trace_file << ": " << std::strerror(errno) << "\n";
    return exit_host_error;
  }
  bool outputs_written = true;
  if (wav) {
    std::string error;
    if (!wav->finish(result.ended_at_ps, error)) {
      std::cerr << program.name << ": --wav " << o.wav_file << ": " << error << "\n";
      outputs_written = false;
    }
  }
  if (!o.dump_card_memory_file.empty()) {
    std::string error;
    if (!write_card_memory(o.dump_card_memory_file, machine.gus()->dram(), error)) {
      std::cerr << program.name << ": --dump-card-memory " << o.dump_card_memory_file << ": " << error << "\n";
      outputs_written = false;
    }
  }
#if MOLK_HAVE_SDL
  // Any gap or loss in what was heard is worth a line; a clean run says so only when asked.
  if (speakers && speakers->has_device() &&
      (o.audio_stats || speakers->underruns() > 0 || speakers->dropped_frames() > 0))
    std::cerr << program.name << ": audio: " << speakers->underruns() << " underruns, " << speakers->dropped_frames()
              << " dropped frames, " << speakers->device_rate_hz() << " Hz, latency at most "
              << std::lround(speakers->worst_latency_ms()) << " ms (bound " << AudioOutput::max_latency_ms << " ms)\n";
#endif
  if (window && o.window_stats) {
    const WindowStats w = window->stats();
    std::cerr << program.name << ": window: " << w.output << ", " << (w.vsync ? "vsync" : "no vsync") << " at "
              << w.refresh_hz << " Hz, " << w.pictures << " pictures, " << w.presents << " presents\n";
  }
  if (!outputs_written) return exit_host_error;
  if (program.sound && (result.reason == pc::StopReason::program_exit || result.reason == pc::StopReason::returned))
    hint_after_run(std::cerr, program.name, result.exit_code, o.dir);
  if (result.reason == pc::StopReason::time_limit)
    std::cerr << program.name << ": stopped after " << *o.max_seconds << " s of virtual time\n";
  return exit_code_of(result);
}

}  // namespace host
