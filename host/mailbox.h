// What the host's other threads have for the guest: keys from the host's keyboard and a
// request to stop the run. Posting never waits for the guest; the guest takes them at
// its next look at the host (the machine's events come due at every retrace at the
// least), through the pacer's host link.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "pc/machine.h"

namespace host {

class Mailbox {
 public:
  // Before the run, on the thread that will run it: its host link looks at the host at
  // the very first safe point, so a stop posted before the run ends it at once.
  static void attach(pc::Machine& machine) { machine.call_host(); }

  // From any thread (not a signal handler: it takes a lock).
  void post_key(std::uint8_t scancode);
  // From any thread, a signal handler included.
  void request_stop();
  bool stop_requested() const { return stop_.load(std::memory_order_acquire); }
  // For a host call that waits (a write to a pipe nobody reads) and must give up at a stop.
  const std::atomic<bool>& stop_flag() const { return stop_; }

  // On the guest's thread: the keys posted so far go to the keyboard controller, which
  // sends them one after the other a byte time apart, as timed events, so a program
  // polling port 0x60 sees a press before its release.
  void deliver_keys(pc::Keyboard& keyboard);

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> keys_waiting_{false};
  std::mutex keys_mutex_;
  std::vector<std::uint8_t> keys_;
};

}  // namespace host
