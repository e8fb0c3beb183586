#include "pc/machine.h"

namespace pc {

Machine::Machine(MachineConfig config)
    : config_(std::move(config)), bios_(cpu_, clock_, memory_, vga_, config_.adapter) {
  stdout_ = config_.standard_output ? config_.standard_output : &discard_;
  stderr_ = config_.standard_error ? config_.standard_error : &discard_;
  dos_.set_standard_streams(*stdout_, *stderr_);
  if (config_.trace) {
    trace_ = std::make_unique<Trace>(*config_.trace, config_.trace_reads);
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
  if (config_.audio_flush_interval_ps) schedule_audio_flush();
}

void Machine::schedule_audio_flush() {
  // Dereferences the interval, so it must be set; the constructor checks that before the first
  // call.
  if (gus_) clock_.schedule(EventSource::audio, clock_.now_ps() + *config_.audio_flush_interval_ps);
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
  // Read after the catch blocks, so a run ended by an exception also reports the time it reached.
  result.ended_at_ps = clock_.now_ps();
  // What the card played up to the last moment reaches the sinks too.
  if (gus_) gus_->flush_output();
  if (trace_) trace_->flush();
  return result;
}

void Machine::service() {
  // Taken down before the host is asked, so the host can ask to be called again.
  if (cpu_.attention_) {
    cpu_.attention_ = false;
    ask_host();
  }
  for (;;) {
    if (clock_.event_due()) {
      while (clock_.event_due()) dispatch(clock_.take_due_event());
      // What the host's other threads post (keys, a stop) it hands over here: the
      // machine's own events come due at least at every retrace, whatever the program
      // does, and looking in only then costs the bus path nothing.
      if (!cpu_.attention_) ask_host();
    }
    if (!cpu_.interrupts_enabled_ || !pic_.has_deliverable()) return;
    deliver_interrupt();
  }
}

void Machine::ask_host() {
  if (config_.host && config_.host->at_safe_point(*this) == HostAnswer::stop)
    throw MachineStop{StopReason::host_request};
}

void Machine::deliver_interrupt() {
  // This moves the request into service, so the line stays blocked until the handler sends its
  // end-of-interrupt.
  const std::uint8_t vector = pic_.acknowledge();
  if (trace_) trace_->irq(clock_.now_ps(), vector - Pic::vector_base);
  const InterruptVector v = ivt_[vector];
  // The handler is invisible to the interrupted code: it must not break its polling.
  const PolledPlace interrupted_place = cpu_.last_polled_;
  cpu_.interrupts_enabled_ = false;
  clock_.advance_by(Cpu::interrupt_entry_ps);
  // A destructor does this because the handler may leave by an exception. Setting the flag to true
  // restores it, since service() delivers only with interrupts enabled.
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

void Machine::idle_until_next_event() {
  const TimePs target = clock_.next_event_ps();
  if (target == never_ps) return;  // nothing will ever change; let the program spin
  // The host hears of the target before the clock moves, so a stop here leaves the time unchanged.
  if (config_.host && config_.host->before_skip(*this, target) == HostAnswer::stop)
    throw MachineStop{StopReason::host_request};
  clock_.advance_to(target);
}

}  // namespace pc
