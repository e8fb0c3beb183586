// The processor as a program sees it: port I/O, memory, variables shared with its
// interrupt handlers, and the BIOS and DOS services. Each of these is a safe point:
// interrupts that are due run first, to completion, exactly as a real interrupt
// arrives between two instructions. Virtual time moves only here, by a cost per bus
// access; a program that reads the same status port or shared variable again with
// nothing in between is waiting, and the clock skips to the next event.
#pragma once

#include <cstdint>
#include <span>

#include "pc/clock.h"
#include "pc/pic.h"
#include "pc/port_bus.h"
#include "pc/trace.h"

namespace pc {

class Machine;
class Dos;
class Bios;

// The place a program looked at last: a port, a service call, video memory or a shared
// variable. Looking at the same place again with nothing in between is a wait, and the
// clock may skip ahead to the next event. One 64-bit word, the kind in its top byte (no
// port, vector, segment or user-space address reaches it), so the bus path compares and
// stores a single integer.
class PolledPlace {
 public:
  // A port is kind 0, so its place is the port number itself, as cheap as it gets on
  // the bus path.
  enum class Kind : std::uint8_t { port = 0, service, video_memory, variable, nothing = 0xFF };

  static PolledPlace port(std::uint16_t number) { return {Kind::port, number}; }
  static PolledPlace service(std::uint8_t vector) { return {Kind::service, vector}; }
  static PolledPlace video_memory(std::uint16_t segment) { return {Kind::video_memory, segment}; }
  static PolledPlace variable(const void* address) {
    return {Kind::variable, reinterpret_cast<std::uintptr_t>(address)};
  }
  PolledPlace() = default;
  friend bool operator==(const PolledPlace&, const PolledPlace&) = default;

 private:
  static constexpr int kind_shift = 56;
  PolledPlace(Kind kind, std::uint64_t where)
      : key_(static_cast<std::uint64_t>(kind) << kind_shift | (where & ((std::uint64_t{1} << kind_shift) - 1))) {}
  std::uint64_t key_ = ~std::uint64_t{0};  // Kind::nothing, no place at all
};

class Cpu {
 public:
  // About one ISA bus cycle.
  static constexpr TimePs port_access_ps = ps_per_us;
  static constexpr TimePs service_call_ps = 10 * ps_per_us;
  static constexpr TimePs interrupt_entry_ps = ps_per_us;

  Cpu(Machine& machine, Clock& clock, PortBus& bus, Pic& pic)
      : machine_(machine), clock_(clock), bus_(bus), pic_(pic) {}

  std::uint8_t in8(std::uint16_t port) {
    const PolledPlace place = PolledPlace::port(port);
    if (place == last_polled_ && bus_.waits_for_events(port)) idle();
    last_polled_ = place;
    safe_point();
    const std::uint8_t v = bus_.read8(port);
    if (trace_ && trace_->with_reads()) trace_->in8(clock_.now_ps(), port, v);
    clock_.advance_by(port_access_ps);
    return v;
  }

  void out8(std::uint16_t port, std::uint8_t value) {
    last_polled_ = PolledPlace::port(port);
    safe_point();
    if (trace_) trace_->out8(clock_.now_ps(), port, value);
    bus_.write8(port, value);
    clock_.advance_by(port_access_ps);
  }

  void out16(std::uint16_t port, std::uint16_t value) {
    last_polled_ = PolledPlace::port(port);
    safe_point();
    if (trace_) trace_->out16(clock_.now_ps(), port, value);
    bus_.write16(port, value);
    clock_.advance_by(port_access_ps);
  }

  // One indivisible read of a variable that an interrupt handler writes.
  template <class T>
  T shared_load(const T& variable) {
    const PolledPlace place = PolledPlace::variable(&variable);
    if (place == last_polled_) idle();
    last_polled_ = place;
    safe_point();
    return variable;
  }
  // One indivisible write or read-modify-write of such a variable.
  template <class T>
  void shared_store(T& variable, T value) {
    last_polled_ = PolledPlace::variable(&variable);
    safe_point();
    variable = value;
  }
  template <class T, class F>
  void shared_update(T& variable, F&& change) {
    last_polled_ = PolledPlace::variable(&variable);
    safe_point();
    variable = change(variable);
  }

  // Conventional memory from segment:0, `size` bytes (clipped at 640 KB).
  std::span<std::uint8_t> memory(std::uint16_t segment, std::uint32_t size);
  // The bytes of a DOS memory block, as its control block sizes it.
  std::span<std::uint8_t> block(std::uint16_t segment);
  // Video memory: 0xA000 (64 KB) or 0xB800 (32 KB); the picture is brought up to the
  // beam first, so writes made now show from the next line scanned.
  std::span<std::uint8_t> video_memory(std::uint16_t segment);
  // A string move into video memory (rep movsd), from `offset` in the segment: it takes
  // the machine's VGA bus time, the beam sees each byte from when it lands, and due
  // interrupts run between its bus cycles, as they do between a string move's steps.
  // Bytes past the segment's memory are not written.
  void copy_to_video_memory(std::uint16_t segment, std::uint32_t offset, std::span<const std::uint8_t> bytes);

  Dos& dos();
  Bios& bios();

  bool interrupts_enabled() const { return interrupts_enabled_; }
  // The bus trace, when the machine keeps one; the services write their calls to it.
  Trace* trace() const { return trace_; }
  TimePs now_ps() const { return clock_.now_ps(); }

  // A safe point with no bus access (services calls and video memory use it).
  void safe_point() {
    if (clock_.event_due() || attention() || (interrupts_enabled_ && pic_.has_deliverable())) service();
  }

 private:
  friend class Machine;
  friend class Dos;
  friend class Bios;

  void service();
  void idle();

  Machine& machine_;
  Clock& clock_;
  PortBus& bus_;
  Pic& pic_;
  Trace* trace_ = nullptr;
  PolledPlace last_polled_;
  bool interrupts_enabled_ = true;
  bool attention() const { return attention_; }

  // The host asked to be called at the next safe point (Machine::call_host).
  bool attention_ = false;
};

}  // namespace pc
