// The emulated PC: owns every device, wires each to its dependencies, and runs one
// program on the calling thread until it terminates or the machine is stopped. It keeps
// virtual time only: whatever paces it, feeds it keys or stops it is its host's, behind
// a HostLink; whatever it writes goes to sinks its host gives it.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/audio_sink.h"
#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/gf1/gus_card.h"
#include "pc/host_link.h"
#include "pc/interrupts.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/port_bus.h"
#include "pc/trace.h"
#include "pc/vga/vga.h"
#include "pc/vga/video_bus.h"

namespace pc {

struct MachineConfig {
  std::filesystem::path current_dir = ".";
  std::optional<std::uint16_t> gus_port = 0x240;  // none: no card in the machine
  Adapter adapter = Adapter::vga;
  vga::Bus vga_bus = vga::default_bus;  // what a copy into video memory costs
  std::vector<KeyEvent> keys;
  std::optional<TimePs> stop_at_ps;  // --max-seconds
  std::vector<std::string> environment;  // NAME=value strings, in order
  std::string program_path = "C:\\PROGRAM.EXE";
  OutputSink* trace = nullptr;  // none: no bus trace
  bool trace_reads = false;
  OutputSink* standard_output = nullptr;  // none: what the program writes there is dropped
  OutputSink* standard_error = nullptr;
  HostLink* host = nullptr;  // none: nobody paces the machine, posts keys or stops it
  // Hand the card's output on at least this often, even while the program writes no
  // register (a host playing it as it comes needs that); none: only as registers change
  // and at the end.
  std::optional<TimePs> audio_flush_interval_ps;
  std::vector<DosFault> dos_faults;
};

struct RunResult {
  StopReason reason = StopReason::returned;
  int exit_code = 0;
  TimePs ended_at_ps = 0;
};

using Program = std::function<void(Cpu&)>;

class Machine {
 public:
  explicit Machine(MachineConfig config);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // False when the configuration could not be applied (the current directory).
  bool booted() const { return booted_; }

  RunResult run(const Program& program);

  // The host link is asked at the next safe point (HostLink::at_safe_point). On the
  // machine's own thread: from the host link's calls, or before the run.
  void call_host() { cpu_.attention_ = true; }

  // Receivers of the card's output; with no card they receive nothing.
  void add_audio_sink(AudioSink* sink) { audio_sinks_.push_back(sink); }
  const std::vector<AudioSink*>& audio_sinks() const { return audio_sinks_; }

  Cpu& cpu() { return cpu_; }
  Clock& clock() { return clock_; }
  PortBus& bus() { return bus_; }
  Pic& pic() { return pic_; }
  Pit& pit() { return pit_; }
  Keyboard& keyboard() { return keyboard_; }
  ConventionalMemory& memory() { return memory_; }
  Dos& dos() { return dos_; }
  Bios& bios() { return bios_; }
  Vga& vga() { return vga_; }
  GusCard* gus() { return gus_.get(); }
  Trace* trace() { return trace_.get(); }
  const MachineConfig& config() const { return config_; }
  InterruptVector& vector(std::uint8_t n) { return ivt_[n]; }
  OutputSink& standard_output() { return *stdout_; }
  OutputSink& standard_error() { return *stderr_; }

 private:
  friend class Cpu;

  void service();
  void ask_host();
  void idle_until_next_event();
  void dispatch(EventSource source);
  void schedule_audio_flush();
  void deliver_interrupt();

  MachineConfig config_;
  Clock clock_;
  PortBus bus_;
  Pic pic_;
  Pit pit_{clock_, pic_};
  Keyboard keyboard_{clock_};
  ConventionalMemory memory_;
  Vga vga_{clock_};
  std::unique_ptr<GusCard> gus_;
  std::unique_ptr<Trace> trace_;
  DiscardSink discard_;
  OutputSink* stdout_ = nullptr;
  OutputSink* stderr_ = nullptr;
  Cpu cpu_{*this, clock_, bus_, pic_};
  InterruptVectorTable ivt_{};
  Bios bios_;
  Dos dos_{cpu_, clock_, memory_, bios_, ivt_};
  std::vector<AudioSink*> audio_sinks_;
  bool booted_ = false;
};

}  // namespace pc
