#include "host/fd_sink.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <unistd.h>

namespace host {

namespace {
constexpr int stop_check_interval_ms = 50;
}  // namespace

pc::SinkWrite FdSink::write(std::span<const std::uint8_t> bytes) {
  pc::SinkWrite result;
  while (result.written < bytes.size()) {
    std::size_t chunk = bytes.size() - result.written;
    if (stop_) {
      pollfd ready{fd_, POLLOUT, 0};
      const int n = ::poll(&ready, 1, stop_check_interval_ms);
      if (stopping()) {
        result.host_errno = EINTR;
        break;
      }
      if (n == 0 || (n < 0 && errno == EINTR)) continue;
      // A pipe that polls writable has room for PIPE_BUF bytes, so a write of no more
      // does not wait; errors and hang-ups come back from the write itself.
      chunk = std::min<std::size_t>(chunk, PIPE_BUF);
    }
    const ssize_t n = ::write(fd_, bytes.data() + result.written, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.host_errno = errno;
      break;
    }
    if (n == 0) break;
    result.written += static_cast<std::size_t>(n);
  }
  return result;
}

}  // namespace host
