// The machine's bytes onto a host file descriptor (the process's own standard output and
// error), byte for byte with no translation.
#pragma once

#include "pc/console.h"

namespace host {

class FdSink final : public pc::OutputSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  pc::SinkWrite write(std::span<const std::uint8_t> bytes) override;

 private:
  int fd_;
};

}  // namespace host
