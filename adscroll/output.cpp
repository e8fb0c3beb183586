// Standard output through DOS function 40h, line by line, and the run-time error report.
#include "adscroll/output.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "platform/machine.h"

namespace adscroll {

namespace {

// Each message is assembled in a fixed stack buffer and goes to DOS in a single call. A refused or
// short write leads from write_line into end_with_runtime_error, which never returns, so callers
// have no result to check.
constexpr std::uint16_t standard_output_handle = 1;
constexpr std::uint16_t standard_error_handle = 2;
constexpr std::size_t longest_line = 78;  // the longest text the scroller prints, and room to spare

// One DOS write; true when DOS took every byte.
bool write_all(platform::Machine machine, std::uint16_t handle, std::span<const std::uint8_t> bytes, std::uint8_t& error) {
  const platform::FileResult r = machine.dos_write(handle, bytes);
  if (!r.ok()) {
    error = static_cast<std::uint8_t>(r.error);
    return false;
  }
  // A short count arrives with r.ok() true, so it needs its own test.
  if (r.value < bytes.size()) {
    error = runtime_error_disk_write;
    return false;
  }
  return true;
}

}  // namespace

void write_line(platform::Machine machine, std::string_view text) {
  assert(text.size() <= longest_line);
  std::array<std::uint8_t, longest_line + 2> line{};
  // With asserts compiled out, this clamp keeps the copy in bounds: 78 characters put CR at index
  // 78 and LF at 79, the last slot.
  const std::size_t n = std::min(text.size(), longest_line);
  std::copy_n(text.begin(), n, line.begin());
  line[n] = '\r';
  line[n + 1] = '\n';
  std::uint8_t error = 0;
  if (!write_all(machine, standard_output_handle, std::span(line).first(n + 2), error)) end_with_runtime_error(machine, error);
}

void end_with_runtime_error(platform::Machine machine, std::uint8_t code) {
  static constexpr std::string_view prefix = "Runtime error ";
  // The longest report takes 20 bytes: 14 of prefix, three digits, the full stop and CR LF.
  std::array<std::uint8_t, 24> report{};
  auto out = std::copy(prefix.begin(), prefix.end(), report.begin());
  std::array<std::uint8_t, 3> digits{};
  std::size_t count = 0;
  std::uint8_t rest = code;
  // Digits come out lowest first, so 152 is stored as 2, 5, 1 and copied backwards; testing after
  // the body gives code 0 its one digit.
  do {
    digits[count++] = static_cast<std::uint8_t>('0' + rest % 10);
    rest = static_cast<std::uint8_t>(rest / 10);
  } while (rest != 0);
  while (count > 0) *out++ = digits[--count];
  *out++ = '.';
  *out++ = '\r';
  *out++ = '\n';
  const auto bytes = std::span<const std::uint8_t>(report).first(static_cast<std::size_t>(out - report.begin()));
  // Failures here are dropped, so the exit code stays the original error.
  std::uint8_t ignored = 0;
  if (!write_all(machine, standard_output_handle, bytes, ignored))
    static_cast<void>(write_all(machine, standard_error_handle, bytes, ignored));
  machine.dos_terminate(code);
}

}  // namespace adscroll
