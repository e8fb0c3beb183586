#include "host/pacer.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace host {

namespace {
// Realtime mode lets virtual time run at most this far from the host clock before it
// re-anchors, so a host stall or a long burst of port writes never makes the machine
// race or stall to catch up.
constexpr pc::TimePs realtime_slack_ps = 100 * pc::ps_per_ms;
// A busy program (a song upload is thousands of port writes, each a microsecond of
// virtual time but far less of the host's) may run at most this far ahead of the host
// clock before it waits: otherwise the sound of that stretch reaches the audio device
// faster than it plays, and overflows it.
constexpr pc::TimePs realtime_lead_ps = 2 * pc::ps_per_ms;
// Waits are cut into slices this long, so a stop request is answered promptly.
constexpr pc::TimePs realtime_wait_slice_ps = 20 * pc::ps_per_ms;
// A busy program looks at the host clock once this much virtual time has gone by, not
// at every port access: reading it costs more than the access (in a virtual machine
// far more), and a song upload is a million accesses. The lead it may run up is this
// much longer.
constexpr pc::TimePs realtime_check_ps = 250 * pc::ps_per_us;
}  // namespace

pc::TimePs SteadyHostClock::now_ps() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<pc::TimePs>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count()) * 1000;
}

void SteadyHostClock::wait_ps(pc::TimePs duration) {
  std::this_thread::sleep_for(std::chrono::nanoseconds(static_cast<std::int64_t>(duration / 1000)));
}

void Pacer::anchor(pc::TimePs virtual_ps) {
  anchor_host_ps_ = clock_->now_ps();
  anchor_virtual_ps_ = virtual_ps;
  anchored_ = true;
}

bool Pacer::wait_until(pc::TimePs virtual_ps, pc::TimePs allowed_lead_ps) {
  for (;;) {
    if (mailbox_.stop_requested()) return false;
    const pc::TimePs ahead = virtual_ps - host_now_ps();
    if (ahead <= allowed_lead_ps) return true;
    clock_->wait_ps(std::min(ahead, realtime_wait_slice_ps));
  }
}

pc::HostAnswer Pacer::at_safe_point(pc::Machine& machine) {
  if (mailbox_.stop_requested()) return pc::HostAnswer::stop;
  mailbox_.deliver_keys(machine.keyboard());
  if (!clock_) return pc::HostAnswer::go_on;
  // Realtime: asked again at every safe point, where a busy program is held to the host
  // clock. A guest that falls behind it (a slow host frame) simply does not wait until it
  // has caught up; one that runs ahead waits; one that is far off either way is
  // re-anchored instead of racing or stalling.
  machine.call_host();
  const pc::TimePs now = machine.clock().now_ps();
  if (!anchored_) anchor(now);
  if (now < next_check_ps_) return pc::HostAnswer::go_on;
  next_check_ps_ = now + realtime_check_ps;
  const pc::TimePs host = host_now_ps();
  if (host - now > realtime_slack_ps || now - host > realtime_slack_ps) {
    anchor(now);
    return pc::HostAnswer::go_on;
  }
  return wait_until(now, realtime_lead_ps) ? pc::HostAnswer::go_on : pc::HostAnswer::stop;
}

pc::HostAnswer Pacer::before_skip(pc::Machine& machine, pc::TimePs until) {
  if (mailbox_.stop_requested()) return pc::HostAnswer::stop;
  if (!clock_) return pc::HostAnswer::go_on;
  if (!anchored_) anchor(machine.clock().now_ps());
  return wait_until(until, 0) ? pc::HostAnswer::go_on : pc::HostAnswer::stop;
}

}  // namespace host
