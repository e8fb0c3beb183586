/*
 * Handles the stop signals in two stages, through atomics shared by the handler, the StopSignals
 * object and the child tracking. The first signal asks the mailbox for a stop; the second kills
 * the tracked children and writes the prepared line. A child slot holds a pid, or 0 when free.
 */
#include "host/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace host {

namespace {

constexpr std::array stop_signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::atomic<Mailbox*> signalled_mailbox{nullptr};
std::atomic<int> stops_seen{0};
std::atomic<bool> abandoning{false};
std::array<std::atomic<int>, 4> children{};

// Written by the handler as it is: no allocation may happen there.
std::array<char, 256> second_line{};
std::atomic<std::size_t> second_line_bytes{0};

void on_stop_signal(int) {
  // kill and write may change errno under the code that was interrupted.
  const int saved_errno = errno;
  // fetch_add returns the count before this signal: 0 for the first, 1 for the second. The
  // exchange below then lets a third do nothing more.
  if (stops_seen.fetch_add(1) == 0) {
    if (Mailbox* m = signalled_mailbox.load()) m->request_stop();
  } else if (!abandoning.exchange(true)) {
    for (auto& child : children)
      if (const int pid = child.load(); pid > 0) ::kill(pid, SIGKILL);
    if (const std::size_t n = second_line_bytes.load(); n > 0) {
      const ssize_t ignored = ::write(STDERR_FILENO, second_line.data(), n);
      (void)ignored;
    }
  }
  errno = saved_errno;
}

void set_handler(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait for an encoder that the second stop ends returns at once.
  action.sa_flags = 0;
  ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

StopSignals::StopSignals(Mailbox& mailbox, const std::string& second_stop_line) {
  // A longer line is cut: of 300 bytes, the first 256 are kept.
  const std::size_t n = std::min(second_stop_line.size(), second_line.size());
  std::memcpy(second_line.data(), second_stop_line.data(), n);
  second_line_bytes.store(n);
  stops_seen.store(0);
  abandoning.store(false);
  signalled_mailbox.store(&mailbox);
  // Installed last, so the handler finds the line, counters and mailbox ready.
  for (int s : stop_signals) set_handler(s, on_stop_signal);
}

StopSignals::~StopSignals() {
  for (int s : stop_signals) set_handler(s, SIG_DFL);
  signalled_mailbox.store(nullptr);
}

bool StopSignals::stopped_by_signal() { return stops_seen.load() > 0; }
bool StopSignals::abandon_requested() { return abandoning.load(); }

void track_child(int pid) {
  if (pid <= 0) return;
  // The slot is taken before abandoning is read, so a second stop arriving in between is not
  // missed.
  for (auto& child : children) {
    int free_slot = 0;
    if (child.compare_exchange_strong(free_slot, pid)) break;
  }
  // Asked for while a second stop was already under way: ended as the others were.
  if (abandoning.load()) ::kill(pid, SIGKILL);
}

void untrack_child(int pid) {
  if (pid <= 0) return;
  for (auto& child : children) {
    int expected = pid;
    if (child.compare_exchange_strong(expected, 0)) break;
  }
}

}  // namespace host
