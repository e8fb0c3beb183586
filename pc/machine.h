// The emulated PC: owns every device, wires each to its dependencies, and runs one
// program on the calling thread until it terminates or the machine is stopped.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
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

enum class TimingMode : std::uint8_t {
  fast,      // time moves only by the cost model: deterministic, far faster than real time
  realtime,  // time follows the wall clock; a polling program sleeps
};

struct MachineConfig {
  TimingMode timing = TimingMode::fast;
  std::filesystem::path current_dir = ".";
  std::optional<std::uint16_t> gus_port = 0x240;  // none: no card in the machine
  Adapter adapter = Adapter::vga;
  vga::Bus vga_bus = vga::default_bus;  // what a copy into video memory costs
  std::vector<KeyEvent> keys;
  std::optional<TimePs> stop_at_ps;  // --max-seconds
  std::vector<std::string> environment;  // NAME=value strings, in order
  std::string program_path = "C:\\PROGRAM.EXE";
  std::FILE* trace = nullptr;
  bool trace_reads = false;
  OutputSink* standard_output = nullptr;  // default: the process's stdout
  OutputSink* standard_error = nullptr;   // default: the process's stderr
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

  // From any thread: stop at the next safe point.
  void request_stop() {
    stop_requested_.store(true, std::memory_order_relaxed);
    cpu_.attention_.store(true, std::memory_order_relaxed);
  }
  bool stop_requested() const { return stop_requested_.load(std::memory_order_relaxed); }

  // From any thread: a scan code from the host's keyboard, sent to the keyboard
  // controller at the next safe point.
  void post_key(std::uint8_t scancode) {
    {
      std::lock_guard lock(posted_keys_mutex_);
      posted_keys_.push_back(scancode);
    }
    keys_posted_.store(true, std::memory_order_release);
    cpu_.attention_.store(true, std::memory_order_relaxed);
  }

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
  void idle_until_next_event();
  void dispatch(EventSource source);
  void schedule_audio_flush();
  void deliver_interrupt();
  void sync_to_wall_clock();
  TimePs wall_now_ps() const;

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
  FdSink process_stdout_{1, &stop_requested_};
  FdSink process_stderr_{2, &stop_requested_};
  OutputSink* stdout_ = nullptr;
  OutputSink* stderr_ = nullptr;
  Cpu cpu_{*this, clock_, bus_, pic_};
  InterruptVectorTable ivt_{};
  Bios bios_;
  Dos dos_{cpu_, clock_, memory_, bios_, ivt_, stop_requested_};
  std::vector<AudioSink*> audio_sinks_;
  std::atomic<bool> stop_requested_{false};
  std::mutex posted_keys_mutex_;
  std::vector<std::uint8_t> posted_keys_;
  std::atomic<bool> keys_posted_{false};
  bool booted_ = false;
  // Realtime mode: virtual time `wall_base_virtual_ps_` was at wall time `wall_base_`.
  std::chrono::steady_clock::time_point wall_base_;
  TimePs wall_base_virtual_ps_ = 0;
  TimePs next_wall_check_ps_ = 0;  // a busy program's next look at the wall clock
};

}  // namespace pc
