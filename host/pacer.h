// The host's side of the machine's host link: the mailbox's keys and stop request handed
// over at safe points, and in realtime mode virtual time kept to a host clock. Pacing
// only holds the guest back (it never moves virtual time), so a paced run shows exactly
// what a fast one does.
//
// The clock is a seam: the desktop paces by the process's steady clock and sleeps; a
// browser build gives its own (a performance clock, and a wait that yields to the
// page's loop), and tests give one that only counts.
#pragma once

#include <cstdint>

#include "host/mailbox.h"
#include "pc/host_link.h"

namespace host {

enum class TimingMode : std::uint8_t {
  fast,      // time moves only by the cost model: deterministic, far faster than real time
  realtime,  // time follows the wall clock; a polling program sleeps
};

// In realtime mode the card's output is handed on this often even while the program
// writes no register, so the audio device never waits long for sound.
inline constexpr pc::TimePs realtime_audio_flush_ps = 5 * pc::ps_per_ms;

class HostClock {
 public:
  virtual ~HostClock() = default;
  // Steady, from any origin.
  virtual pc::TimePs now_ps() = 0;
  // Waits about this long (never much longer: a stop is answered after it).
  virtual void wait_ps(pc::TimePs duration) = 0;
};

// The process's steady clock; waits sleep the calling thread.
class SteadyHostClock final : public HostClock {
 public:
  pc::TimePs now_ps() override;
  void wait_ps(pc::TimePs duration) override;
};

class Pacer final : public pc::HostLink {
 public:
  // Realtime when `clock` is given; fast, handing over only keys and stops, when not.
  Pacer(Mailbox& mailbox, HostClock* clock) : mailbox_(mailbox), clock_(clock) {}

  pc::HostAnswer at_safe_point(pc::Machine& machine) override;
  pc::HostAnswer before_skip(pc::Machine& machine, pc::TimePs until) override;

 private:
  pc::TimePs host_now_ps() { return anchor_virtual_ps_ + (clock_->now_ps() - anchor_host_ps_); }
  void anchor(pc::TimePs virtual_ps);
  // Holds the guest until the host clock reaches `virtual_ps`; false on a stop request.
  bool wait_until(pc::TimePs virtual_ps, pc::TimePs allowed_lead_ps);

  Mailbox& mailbox_;
  HostClock* clock_;
  bool anchored_ = false;
  // Virtual time `anchor_virtual_ps_` was at host time `anchor_host_ps_`.
  pc::TimePs anchor_virtual_ps_ = 0;
  pc::TimePs anchor_host_ps_ = 0;
  pc::TimePs next_check_ps_ = 0;  // a busy program's next look at the host clock
};

}  // namespace host
