#include "host/session.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "host/exit_codes.h"
#include "host/fd_sink.h"
#include "host/hints.h"
#include "host/mailbox.h"
#include "host/outputs.h"
#include "host/pacer.h"
#include "host/picture.h"
#include "host/quiet_libraries.h"
#include "host/stdout_charset.h"
#include "host/stop_signals.h"
#include "host/window.h"

extern char** environ;

namespace host {

namespace {

std::vector<std::string> process_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

// Whether the scripted keys press Esc (its press code, 01), which ends the scroller.
bool presses_esc(const std::vector<pc::KeyEvent>& keys) {
  return std::any_of(keys.begin(), keys.end(), [](const pc::KeyEvent& k) { return k.scancode == 0x01; });
}

bool display_available() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

class Session final : public WindowGuest {
 public:
  Session(HostOptions options, const ProgramInfo& program) : o_(std::move(options)), program_(program) {}
  int run();

  // The window's view.
  void post_key(std::uint8_t scancode) override { mailbox_.post_key(scancode); }
  void request_stop() override { mailbox_.request_stop(); }
  GuestState state() const override {
    if (!guest_ended_.load(std::memory_order_acquire)) return GuestState::running;
    const bool by_itself =
        result_.reason == pc::StopReason::program_exit || result_.reason == pc::StopReason::returned;
    return by_itself && !mailbox_.stop_requested() ? GuestState::last_screen : GuestState::over;
  }

 private:
  void open_window();
  // One line on stderr, the program's name first.
  void say(const std::string& line) const { std::cerr << program_.name << ": " << line << "\n"; }
  int fail_outputs(const std::string& line);
  void run_guest(pc::Machine& machine);

  HostOptions o_;
  const ProgramInfo& program_;
  std::unique_ptr<Window> window_;
  std::vector<std::unique_ptr<Output>> outputs_;
  Mailbox mailbox_;
  std::atomic<bool> guest_ended_{false};
  pc::RunResult result_;  // written by the guest before guest_ended_
};

void Session::open_window() {
  if (o_.headless) return;
  if (!display_available()) {
    say("no display found; running headless");
    o_.headless = true;
    return;
  }
  quiet_library_messages();
  std::string why;
  const VideoOutput output = o_.video == "surface"    ? VideoOutput::surface
                             : o_.video == "renderer" ? VideoOutput::renderer
                                                      : VideoOutput::automatic;
  window_ = Window::open({program_.name, o_.scale, o_.fullscreen, output}, why);
  if (!window_) {
    // The user asked for a window, so the run keeps its pace unless told otherwise.
    const bool paced = !o_.timing;
    say("cannot open a window (" + why + "); running headless" +
        (paced ? ", in real time as in a window (--fast runs at full speed)" : ""));
    o_.headless = true;
    if (paced) o_.timing = TimingMode::realtime;
  }
}

int Session::fail_outputs(const std::string& line) {
  say(line);
  for (auto& out : outputs_) out->abandon();
  return exit_host_error;
}

void Session::run_guest(pc::Machine& machine) {
  result_ = machine.run(program_.entry);
  for (auto& out : outputs_) out->guest_ended();
  // The screen as the program left it, text it printed last included.
  if (window_) window_->offer(machine.vga().render_now());
  guest_ended_.store(true, std::memory_order_release);
  if (window_) window_->wake();
}

int Session::run() {
  open_window();
  // A program that makes no sound gets a machine without the card: an idle card would
  // only render silence, all of it at once when the run stops.
  if (!program_.sound) o_.gus_port.reset();
  if (!o_.dump_card_memory_file.empty() && !o_.gus_port) {
    say("--dump-card-memory: there is no card in the machine (--no-gus)");
    return exit_host_error;
  }

  // Every output is opened before the machine exists, so a bad target costs no run.
  outputs_ = outputs_for(o_, {program_.name, window_ != nullptr, [this] { return mailbox_.stop_requested(); }});
  const bool writes_files = std::any_of(outputs_.begin(), outputs_.end(), [](const auto& out) { return !out->target().empty(); });

  // From here on Ctrl-C, SIGTERM, SIGHUP and SIGQUIT stop the run (at once, if it has
  // not started yet), so nothing ends without every output either committed or
  // abandoned; a second one abandons them without waiting.
  const StopSignals stop_signals(
      mailbox_, writes_files ? program_.name + ": stopped again: the outputs are abandoned, none is kept\n" : "");
  if (std::string clash = output_clash(outputs_); !clash.empty()) {
    say(clash);
    return exit_host_error;
  }
  for (auto& out : outputs_)
    if (std::string e = out->open(); !e.empty())
      return fail_outputs(out->option() + " " + out->target().string() + ": " + e);

  FdSink process_stdout(1, &mailbox_.stop_flag()), process_stderr(2, &mailbox_.stop_flag());
  // A UTF-8 terminal is shown the program's code page 437 as the characters it means.
  const std::unique_ptr<pc::OutputSink> charset_stdout = stdout_sink_for(o_.stdout_charset);
  const TimingMode timing = o_.effective_timing();
  SteadyHostClock wall_clock;
  Pacer pacer(mailbox_, timing == TimingMode::realtime ? &wall_clock : nullptr);
  pc::MachineConfig config;
  config.current_dir = o_.dir;
  config.gus_port = o_.gus_port;
  config.adapter = o_.adapter;
  config.vga_bus = o_.vga_bus;
  config.keys = o_.keys;
  if (o_.max_seconds) config.stop_at_ps = pc::seconds_to_ps(*o_.max_seconds);
  config.environment = process_environment();
  const std::vector<std::string> environment = config.environment;
  config.program_path = program_.dos_path;
  config.standard_output = charset_stdout ? charset_stdout.get() : &process_stdout;
  config.standard_error = &process_stderr;
  config.host = &pacer;
  if (timing == TimingMode::realtime) config.audio_flush_interval_ps = realtime_audio_flush_ps;
  for (auto& out : outputs_) out->configure(config);

  pc::Machine machine(std::move(config));
  if (!machine.booted()) return fail_outputs("--dir " + o_.dir.string() + ": cannot open it");
  const std::vector<std::string>& left_out = machine.dos().environment_left_out();
  hint_environment_left_out(std::cerr, program_.name, left_out, pc::Dos::max_environment_bytes);
  if (program_.sound) hint_before_run(std::cerr, program_.name, environment, left_out, o_.gus_port);
  // Without a VGA the scroller ends at once, with its message.
  if (program_.runs_until_esc && o_.headless && !o_.max_seconds && !presses_esc(o_.keys) &&
      o_.adapter == pc::Adapter::vga)
    say("headless, it runs until Esc is pressed: give --keys 5:01 (Esc at 5 s of virtual time) or --max-seconds S "
        "to end it, or stop it with Ctrl-C");

  // What the display shows goes to the trace, the frame dump, the video and the window.
  PictureFanout pictures;
  for (auto& out : outputs_) out->attach(machine, pictures, [this] { mailbox_.request_stop(); });
  if (window_)
    pictures.add_new_picture_handler(
        [w = window_.get()](pc::TimePs, std::uint64_t, const pc::VgaPicture& p) { w->offer(p); });
  // With nobody watching, the display is not scanned out at all.
  if (!pictures.empty()) machine.vga().set_picture_sink(&pictures);

  mailbox_.attach(machine);
  if (window_) {
    // The one guest thread: the window presents and forwards input meanwhile.
    std::thread guest([&] { run_guest(machine); });
    window_->show(*this);
    // Should the window ever leave before the guest has ended, the guest is stopped,
    // not waited for.
    if (state() == GuestState::running) mailbox_.request_stop();
    guest.join();
  } else {
    run_guest(machine);
  }
  machine.vga().set_picture_sink(nullptr);
  // Finishing a recording can take a while; the user who stopped it is told what goes on.
  const bool slow_to_finish =
      std::any_of(outputs_.begin(), outputs_.end(), [](const auto& out) { return out->finishes_slowly(); });
  if (slow_to_finish && StopSignals::stopped_by_signal() && !StopSignals::abandon_requested())
    say("stopped; finishing the outputs (stop again to abandon them)");
  const bool ended_by_itself =
      result_.reason == pc::StopReason::program_exit || result_.reason == pc::StopReason::returned;
  const bool last_screen_wanted =
      std::any_of(outputs_.begin(), outputs_.end(), [](const auto& out) { return out->wants_last_screen(); });
  if (ended_by_itself && last_screen_wanted) {
    const pc::VgaPicture last = machine.vga().render_now();
    for (auto& out : outputs_) out->last_screen(last, result_, pictures);
  }

  // One path for the end: a failure during the run first, then each output finished;
  // only when all went well are they renamed onto their names.
  std::string failure;
  for (auto& out : outputs_)
    if (std::string e = out->failure(); !e.empty() && failure.empty())
      failure = out->option() + " " + out->target().string() + ": " + e;
  for (auto& out : outputs_) {
    std::string e = out->finish(result_);
    if (!e.empty() && failure.empty()) failure = out->option() + " " + out->target().string() + ": " + e;
  }
  if (StopSignals::abandon_requested()) {
    for (auto& out : outputs_) out->abandon();
    return exit_stopped_by_user;
  }
  if (failure.empty())
    for (auto& out : outputs_)
      if (std::string e = out->commit(); !e.empty()) {
        failure = out->option() + " " + out->target().string() + ": " + e;
        break;
      }
  if (!failure.empty()) return fail_outputs(failure);

  if (window_ && o_.window_stats) {
    const WindowStats w = window_->stats();
    say("window: " + w.output + ", " + (w.vsync ? "vsync" : "no vsync") + " at " + std::to_string(w.refresh_hz) +
        " Hz, " + std::to_string(w.pictures) + " pictures, " + std::to_string(w.presents) + " presents");
  }
  if (program_.sound && ended_by_itself)
    hint_after_run(std::cerr, program_.name, result_.exit_code, machine.dos().printed(), o_.dir);
  if (result_.reason == pc::StopReason::time_limit) {
    std::ostringstream s;
    s << "stopped after " << *o_.max_seconds << " s of virtual time";
    say(s.str());
  }
  return exit_code_of(result_);
}

}  // namespace

int run_session(HostOptions options, const ProgramInfo& program) {
  Session session(std::move(options), program);
  return session.run();
}

}  // namespace host
