// Where the emulated DOS console and standard handles go on the host.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pc {

struct SinkWrite {
  std::size_t written = 0;
  int host_errno = 0;  // non-zero when the host refused the write
};

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual SinkWrite write(std::span<const std::uint8_t> bytes) = 0;
};

// A host file descriptor, written byte for byte with no translation. With a `stop`
// flag, a write that would wait (a pipe nobody reads) waits in short slices and gives
// up once the flag is set, so a stop request (from a signal on any thread, or from the
// window) is not held up by a reader that never comes.
class FdSink final : public OutputSink {
 public:
  explicit FdSink(int fd, const std::atomic<bool>* stop = nullptr) : fd_(fd), stop_(stop) {}
  SinkWrite write(std::span<const std::uint8_t> bytes) override;

 private:
  bool stopping() const { return stop_ && stop_->load(std::memory_order_relaxed); }

  int fd_;
  const std::atomic<bool>* stop_;
};

// Collects everything, for tests.
class StringSink final : public OutputSink {
 public:
  SinkWrite write(std::span<const std::uint8_t> bytes) override {
    text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {bytes.size(), 0};
  }
  std::string text;
};

}  // namespace pc
