// The machine's clock and event scheduler. A handful of fixed event sources (one per
// device that has timed behaviour) each hold at most one pending event; the earliest
// is cached so the check made at every safe point is one comparison.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/time.h"

namespace pc {

enum class EventSource : std::uint8_t {
  pit,       // timer channel 0 output edge
  vga,       // beam events: retrace start/end
  keyboard,  // the next scripted key
  audio,     // periodic flush of the sound chip's output in realtime mode
  host,      // host-requested stop (--max-seconds)
  count,
};

class Clock {
 public:
  TimePs now_ps() const { return now_ps_; }

  // Time only ever moves forward.
  void advance_to(TimePs t) {
    if (t > now_ps_) now_ps_ = t;
  }
  void advance_by(TimePs dt) { now_ps_ += dt; }

  void schedule(EventSource source, TimePs at_ps) {
    due_ps_[index(source)] = at_ps;
    recompute_next();
  }
  void cancel(EventSource source) { schedule(source, never_ps); }
  TimePs due_ps(EventSource source) const { return due_ps_[index(source)]; }

  TimePs next_event_ps() const { return next_ps_; }
  bool event_due() const { return next_ps_ <= now_ps_; }

  // The source of the earliest due event, which is taken off the schedule; ties go to
  // the source listed first, so runs repeat exactly. Only call when event_due().
  EventSource take_due_event() {
    std::size_t best = 0;
    for (std::size_t i = 1; i < due_ps_.size(); ++i)
      if (due_ps_[i] < due_ps_[best]) best = i;
    due_ps_[best] = never_ps;
    recompute_next();
    return static_cast<EventSource>(best);
  }

 private:
  static constexpr std::size_t index(EventSource s) { return static_cast<std::size_t>(s); }
  void recompute_next() {
    TimePs m = never_ps;
    for (TimePs t : due_ps_)
      if (t < m) m = t;
    next_ps_ = m;
  }

  TimePs now_ps_ = 0;
  TimePs next_ps_ = never_ps;
  std::array<TimePs, static_cast<std::size_t>(EventSource::count)> due_ps_{
      never_ps, never_ps, never_ps, never_ps, never_ps};
};

}  // namespace pc
