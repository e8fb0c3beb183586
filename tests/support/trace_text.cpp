/*
 * Picks events and counts retrace waits in a space-separated text trace, one line at a time, and
 * formats numbers in its style.
 */
#include "tests/support/trace_text.h"

#include <cstdio>
#include <sstream>

namespace testing_support {

std::vector<std::string> trace_lines(const std::string& trace, const std::vector<std::string>& events) {
  std::vector<std::string> out;
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    const auto a = line.find(' ');
    if (a == std::string::npos) continue;
    const auto b = line.find(' ', a + 1);
    // Without a second space the event runs to the end of the line.
    const std::string event = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    for (const auto& e : events)
      if (e == event) out.push_back(line);
  }
  return out;
}

std::string hex(unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*x", digits, value);
  return buf;
}

int retrace_waits(const std::string& trace) {
  std::istringstream in(trace);
  std::string line;
  // Starting as if inside a retrace keeps a first read with the bit set from counting: values 08,
  // 00, 08, 08 give one wait, at the third read.
  bool in_retrace = true;
  int waits = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string time, event, port, value;
    fields >> time >> event >> port >> value;
    if (event != "in8" || port != "03da") continue;
    const bool now = (std::stoi(value, nullptr, 16) & 0x08) != 0;
    if (now && !in_retrace) ++waits;
    in_retrace = now;
  }
  return waits;
}

}  // namespace testing_support
