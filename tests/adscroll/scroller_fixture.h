// What the scroller tests share: a machine whose standard output can be made to refuse
// bytes, with its trace in memory, and readers that turn the trace back into what the
// program did (frames shown, DAC entries written and read).
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "adscroll/adscroll.h"
#include "pc/machine.h"

namespace scroller_test {

// Takes `budget` bytes in all, then refuses every byte with `host_errno`.
class RefusingSink final : public pc::OutputSink {
 public:
  RefusingSink(std::size_t budget, int host_errno) : budget_(budget), errno_(host_errno) {}
  pc::SinkWrite write(std::span<const std::uint8_t> bytes) override {
    const std::size_t n = std::min(bytes.size(), budget_);
    text.append(reinterpret_cast<const char*>(bytes.data()), n);
    budget_ -= n;
    return {n, n < bytes.size() ? errno_ : 0};
  }
  std::string text;

 private:
  std::size_t budget_;
  int errno_;
};

// A fresh machine with reads traced; standard output goes to `out` (by default one that
// keeps everything).
class ScrollerMachine {
 public:
  explicit ScrollerMachine(pc::MachineConfig config = {}, pc::OutputSink* out = nullptr) {
    config.trace = &trace_;
    config.trace_reads = true;
    config.standard_output = out ? out : &out_;
    config.standard_error = &err_;
    machine_ = std::make_unique<pc::Machine>(std::move(config));
  }
  ~ScrollerMachine() = default;
  ScrollerMachine(const ScrollerMachine&) = delete;
  ScrollerMachine& operator=(const ScrollerMachine&) = delete;

  pc::RunResult run(const pc::Program& program = &adscroll::adscroll_main) { return machine_->run(program); }
  pc::Machine& machine() { return *machine_; }
  std::string trace() {
    if (pc::Trace* t = machine_->trace()) t->flush();
    return trace_.text;
  }
  const std::string& standard_output() const { return out_.text; }
  const std::string& standard_error() const { return err_.text; }

 private:
  pc::StringSink out_;
  pc::StringSink err_;
  pc::StringSink trace_;
  std::unique_ptr<pc::Machine> machine_;
};

struct TraceLine {
  std::int64_t t_us = 0;
  std::string event;  // out8, out16, in8, int, exit ...
  std::vector<std::string> fields;
  std::string text;  // the line without its time
  std::uint32_t port() const { return static_cast<std::uint32_t>(std::stoul(fields.at(0), nullptr, 16)); }
  std::uint32_t value() const { return static_cast<std::uint32_t>(std::stoul(fields.at(1), nullptr, 16)); }
  bool is(const char* e, std::uint32_t p) const { return event == e && port() == p; }
};

inline std::vector<TraceLine> parse_trace(const std::string& trace) {
  std::vector<TraceLine> lines;
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    TraceLine l;
    words >> l.t_us >> l.event;
    for (std::string w; words >> w;) l.fields.push_back(w);
    l.text = line.substr(line.find(' ') + 1);
    lines.push_back(std::move(l));
  }
  return lines;
}

inline constexpr std::uint32_t crtc = 0x3D4, attribute = 0x3C0, status = 0x3DA, key_port = 0x60;
inline constexpr std::uint32_t dac_read = 0x3C7, dac_write = 0x3C8, dac_data = 0x3C9;

// One frame of the scroll loop: the start address it set and the panning written after
// the retrace, with the time of the panning write.
struct ShownFrame {
  std::int64_t panning_at_us = 0;
  unsigned start = 0;
  unsigned panning_data = 0;
  // The left edge in pixels: whole cells from the start address, plus the panning (8 is
  // no shift, 0 to 7 are 1 to 8 pixels in 9-dot cells).
  int position() const { return static_cast<int>(start * 9 + ((panning_data & 0x0F) + 1) % 9); }
};

// The frames up to the restore of the 80-cell layout.
inline std::vector<ShownFrame> shown_frames(const std::vector<TraceLine>& lines) {
  std::vector<ShownFrame> frames;
  unsigned start = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const TraceLine& l = lines[i];
    if (l.is("out16", crtc)) {
      const std::uint32_t v = l.value();
      if (v == 0x2813) break;
      if ((v & 0xFF) == 0x0C) start = (start & 0xFF) | ((v >> 8) << 8);
      if ((v & 0xFF) == 0x0D) start = (start & 0xFF00) | (v >> 8);
    }
    if (l.is("out8", attribute) && l.value() == 0x33 && i + 1 < lines.size() && lines[i + 1].is("out8", attribute))
      frames.push_back({lines[i + 1].t_us, start, lines[i + 1].value()});
  }
  return frames;
}

struct DacEntry {
  unsigned index = 0;
  unsigned red = 0, green = 0, blue = 0;
  bool operator==(const DacEntry&) const = default;
};

// Entries written (0x3C8 then three 0x3C9 writes) or read (0x3C7 then three reads), in order.
inline std::vector<DacEntry> dac_accesses(const std::vector<TraceLine>& lines, bool writes) {
  std::vector<DacEntry> out;
  const char* data_event = writes ? "out8" : "in8";
  const std::uint32_t index_port = writes ? dac_write : dac_read;
  for (std::size_t i = 0; i + 3 < lines.size(); ++i) {
    if (!lines[i].is("out8", index_port)) continue;
    DacEntry e{lines[i].value()};
    std::size_t j = i + 1;
    std::vector<unsigned> rgb;
    for (; j < lines.size() && rgb.size() < 3; ++j)
      if (lines[j].is(data_event, dac_data)) rgb.push_back(lines[j].value());
    if (rgb.size() == 3) out.push_back({e.index, rgb[0], rgb[1], rgb[2]});
  }
  return out;
}

inline std::vector<std::int64_t> key_read_times_us(const std::vector<TraceLine>& lines) {
  std::vector<std::int64_t> t;
  for (const TraceLine& l : lines)
    if (l.is("in8", key_port)) t.push_back(l.t_us);
  return t;
}

inline pc::KeyEvent key_at_us(std::int64_t t_us, std::uint8_t scancode) {
  return {t_us * pc::ps_per_us, scancode};
}

}  // namespace scroller_test
