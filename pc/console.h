// Where the machine's bytes go (the DOS standard handles, the bus trace): sinks that
// its host implements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pc {

struct SinkWrite {
  std::size_t written = 0;
  // Non-zero when the host refused the write; EINTR when it cut the write short because
  // it is stopping the run, which then ends at the next safe point.
  int host_errno = 0;
};

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual SinkWrite write(std::span<const std::uint8_t> bytes) = 0;
};

// Takes everything and keeps nothing: where the host gave no sink.
class DiscardSink final : public OutputSink {
 public:
  SinkWrite write(std::span<const std::uint8_t> bytes) override { return {bytes.size(), 0}; }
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
