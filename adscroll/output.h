// The scroller's lines on standard output, and the run-time error that ends it when a
// line cannot be written. The scroller reads like a Turbo Pascal program, so a failed
// write ends it the way that run-time library does: with the DOS error number when DOS
// refuses the write, and with error 101 (disk write error) when DOS takes fewer bytes
// than it was given, which is how DOS reports a full disk.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/machine.h"

namespace adscroll {

inline constexpr std::uint8_t runtime_error_disk_write = 101;

// `text` and CR LF as one DOS write to standard output; returns only if every byte went.
void write_line(platform::Machine machine, std::string_view text);

// "Runtime error N." on standard output, or on standard error if standard output does
// not take it (a full disk would swallow it), then the end of the program with exit code N.
[[noreturn]] void end_with_runtime_error(platform::Machine machine, std::uint8_t code);

}  // namespace adscroll
