// The machine's bytes onto a host file descriptor (the process's own standard output and
// error), byte for byte with no translation. With a `stop` flag, a write that would wait
// (a pipe nobody reads) waits in short slices and gives up once the flag is set, so a
// stop request (from a signal on any thread, or from the window) is not held up by a
// reader that never comes; the write then reports EINTR.
#pragma once

#include <atomic>

#include "pc/console.h"

namespace host {

class FdSink final : public pc::OutputSink {
 public:
  explicit FdSink(int fd, const std::atomic<bool>* stop = nullptr) : fd_(fd), stop_(stop) {}
  pc::SinkWrite write(std::span<const std::uint8_t> bytes) override;

 private:
  bool stopping() const { return stop_ && stop_->load(std::memory_order_relaxed); }

  int fd_;
  const std::atomic<bool>* stop_;
};

}  // namespace host
