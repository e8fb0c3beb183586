#include "pc/machine.h"

#include <algorithm>
#include <thread>

namespace pc {

namespace {
// Realtime mode lets virtual time run at most this far from the wall clock before it
// re-anchors, so a host stall or a long burst of port writes never makes the machine
// race or stall to catch up.
constexpr TimePs realtime_slack_ps = 100 * ps_per_ms;
// In realtime mode the card's output is handed on this often even while the program
// writes no register, so the audio device never waits long for sound.
constexpr TimePs audio_flush_interval_ps = 5 * ps_per_ms;
// A busy program (a song upload is thousands of port writes, each a microsecond of
// virtual time but far less of the host's) may run at most this far ahead of the wall
// clock before it waits: otherwise the sound of that stretch reaches the audio device
// faster than it plays, and overflows it.
constexpr TimePs realtime_lead_ps = 2 * ps_per_ms;
// Waits are cut into slices this long, so a stop request from the host is answered promptly.
constexpr TimePs realtime_wait_slice_ps = 20 * ps_per_ms;
// A busy program looks at the wall clock once this much virtual time has gone by, not
// at every port access: reading it costs more than the access (in a virtual machine
// far more), and a song upload is a million accesses. The lead it may run up is this
// much longer.
constexpr TimePs realtime_check_ps = 250 * ps_per_us;
}  // namespace

Machine::Machine(MachineConfig config)
    : config_(std::move(config)), bios_(cpu_, clock_, memory_, vga_, config_.adapter) {
  stdout_ = config_.standard_output ? config_.standard_output : &process_stdout_;
  stderr_ = config_.standard_error ? config_.standard_error : &process_stderr_;
  dos_.set_standard_streams(*stdout_, *stderr_);
  if (config_.trace) {
    trace_ = std::make_unique<Trace>(config_.trace, config_.trace_reads);
    cpu_.trace_ = trace_.get();
  }

  bus_.map(Pic::command_port, Pic::mask_port, &pic_);
  bus_.map(Pit::channel0_port, Pit::control_port, &pit_);
  bus_.map(Keyboard::data_port, Keyboard::data_port, &keyboard_, Polling::waits_for_events);
  bus_.map(Keyboard::status_port, Keyboard::status_port, &keyboard_, Polling::waits_for_events);
  bus_.map(Vga::first_port, Vga::last_port, &vga_);
  bus_.map(Vga::input_status_port, Vga::input_status_port, &vga_, Polling::waits_for_events);
  if (config_.gus_port) {
    const std::uint16_t base = *config_.gus_port;
    gus_ = std::make_unique<GusCard>(clock_, base, audio_sinks_);
    // The card decodes its base block and the voice block 0x100 above it.
    bus_.map(base, static_cast<std::uint16_t>(base + 0x0F), gus_.get());
    bus_.map(static_cast<std::uint16_t>(base + 0x100), static_cast<std::uint16_t>(base + 0x10F), gus_.get());
  }

  ivt_[0x08] = {&Bios::timer_interrupt, &bios_};
  pit_.power_on();
  vga_.power_on();
  keyboard_.script(config_.keys);
  if (config_.stop_at_ps) clock_.schedule(EventSource::host, *config_.stop_at_ps);
  dos_.set_faults(config_.dos_faults);
  booted_ = dos_.boot(config_.environment, config_.current_dir, config_.program_path);

  if (config_.timing == TimingMode::realtime) {
    cpu_.attention_.store(true, std::memory_order_relaxed);
    wall_base_ = std::chrono::steady_clock::now();
    wall_base_virtual_ps_ = clock_.now_ps();
    schedule_audio_flush();
  }
}

void Machine::schedule_audio_flush() {
  if (gus_) clock_.schedule(EventSource::audio, clock_.now_ps() + audio_flush_interval_ps);
}

Machine::~Machine() = default;

RunResult Machine::run(const Program& program) {
  RunResult result;
  try {
    program(cpu_);
    result.reason = StopReason::returned;
    result.exit_code = 0;
    if (trace_) trace_->exit(clock_.now_ps(), 0);
  } catch (const ProgramExit& e) {
    result.reason = StopReason::program_exit;
    result.exit_code = e.code;
  } catch (const MachineStop& s) {
    result.reason = s.reason;
    result.exit_code = -1;
  }
  result.ended_at_ps = clock_.now_ps();
  // What the card played up to the last moment reaches the sinks too.
  if (gus_) gus_->flush_output();
  if (trace_) trace_->flush();
  return result;
}

void Machine::service() {
  if (cpu_.attention()) {
    if (stop_requested_.load(std::memory_order_relaxed)) throw MachineStop{StopReason::host_request};
    if (config_.timing == TimingMode::realtime) sync_to_wall_clock();
    if (keys_posted_.load(std::memory_order_acquire)) {
      // The keyboard sends them one after the other, a byte time apart, as timed events:
      // a program polling port 0x60 sees a press before its release.
      std::lock_guard lock(posted_keys_mutex_);
      for (std::uint8_t code : posted_keys_) keyboard_.send_soon(code);
      posted_keys_.clear();
      keys_posted_.store(false, std::memory_order_relaxed);
    }
  }
  for (;;) {
    while (clock_.event_due()) dispatch(clock_.take_due_event());
    if (!cpu_.interrupts_enabled_ || !pic_.has_deliverable()) return;
    deliver_interrupt();
  }
}

void Machine::deliver_interrupt() {
  const std::uint8_t vector = pic_.acknowledge();
  if (trace_) trace_->irq(clock_.now_ps(), vector - Pic::vector_base);
  const InterruptVector v = ivt_[vector];
  // The handler is invisible to the interrupted code: it must not break its polling.
  const PolledPlace interrupted_place = cpu_.last_polled_;
  cpu_.interrupts_enabled_ = false;
  clock_.advance_by(Cpu::interrupt_entry_ps);
  struct Restore {
    Cpu& cpu;
    PolledPlace place;
    ~Restore() {
      cpu.interrupts_enabled_ = true;
      cpu.last_polled_ = place;
    }
  } restore{cpu_, interrupted_place};
  if (v.handler) v.handler(v.context);
}

void Machine::dispatch(EventSource source) {
  switch (source) {
    case EventSource::pit:
      pit_.on_event();
      break;
    case EventSource::vga:
      vga_.on_event();
      break;
    case EventSource::keyboard:
      keyboard_.on_event();
      break;
    case EventSource::audio:
      if (gus_) gus_->flush_output();
      schedule_audio_flush();
      break;
    case EventSource::host:
      throw MachineStop{StopReason::time_limit};
    case EventSource::count:
      break;
  }
}

TimePs Machine::wall_now_ps() const {
  const auto elapsed = std::chrono::steady_clock::now() - wall_base_;
  return wall_base_virtual_ps_ +
         static_cast<TimePs>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) * 1000;
}

void Machine::sync_to_wall_clock() {
  // Realtime mode only paces the machine: virtual time still moves by the cost model and
  // the poll skip alone, so a program sees exactly the timing it sees in fast mode. A
  // guest that falls behind the wall clock (a slow host frame) simply does not sleep
  // until it has caught up; one that runs ahead waits for the wall clock; one that is
  // far off either way is re-anchored instead of racing or stalling.
  const TimePs now = clock_.now_ps();
  if (now < next_wall_check_ps_) return;
  next_wall_check_ps_ = now + realtime_check_ps;
  TimePs wall = wall_now_ps();
  if (wall - now > realtime_slack_ps || now - wall > realtime_slack_ps) {
    wall_base_ = std::chrono::steady_clock::now();
    wall_base_virtual_ps_ = now;
    return;
  }
  while (now - wall > realtime_lead_ps) {
    if (stop_requested_.load(std::memory_order_relaxed)) throw MachineStop{StopReason::host_request};
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(now - wall, realtime_wait_slice_ps) / 1000));
    wall = wall_now_ps();
  }
}

void Machine::idle_until_next_event() {
  const TimePs target = clock_.next_event_ps();
  if (target == never_ps) return;  // nothing will ever change; let the program spin
  if (config_.timing == TimingMode::realtime) {
    for (;;) {
      if (stop_requested_.load(std::memory_order_relaxed)) throw MachineStop{StopReason::host_request};
      const TimePs wait = target - wall_now_ps();
      if (wait <= 0) break;
      std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(wait, realtime_wait_slice_ps) / 1000));
    }
  }
  clock_.advance_to(target);
}

}  // namespace pc
