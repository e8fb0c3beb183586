// Reading the bus trace as text: picking lines by event, the trace's hexadecimal
// spelling, and counting the retrace waits a program made.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// The lines of a trace whose second field (the event) is one of `events`.
std::vector<std::string> trace_lines(const std::string& trace, const std::vector<std::string>& events);

// `value` as the trace writes it: lower-case hexadecimal, `digits` wide with leading zeros.
std::string hex(unsigned value, int digits);

// Completed retrace waits in a stretch of trace: each ends on the first read of 0x3DA
// with bit 3 set after one with it clear. A stretch starts after a finished wait or
// before any, so a read still inside the last retrace does not count.
int retrace_waits(const std::string& trace);

}  // namespace testing_support
