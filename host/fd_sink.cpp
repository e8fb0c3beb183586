#include "host/fd_sink.h"

#include <cerrno>
#include <unistd.h>

namespace host {

pc::SinkWrite FdSink::write(std::span<const std::uint8_t> bytes) {
  pc::SinkWrite result;
  while (result.written < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + result.written, bytes.size() - result.written);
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
