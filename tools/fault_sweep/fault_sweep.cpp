/*
 * Shows how the intro ends when a single DOS call fails. normal_run plays it once with a trace and
 * turns the int 21h lines into a list of calls; sweep plays it again for every call in the list
 * with that call made to fail, and sweep_table folds the outcomes into rows. A call is identified
 * by its function and its count within that function, so the list fits only runs with the same
 * setup, which intro_config gives to both. Listed calls must have an entry in the injections
 * table, as the later steps dereference injection_for without a test.
 */
#include "tools/fault_sweep/fault_sweep.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <sstream>
#include <thread>

#include "intro/main/main.h"
#include "pc/console.h"

namespace fault_sweep {

namespace {

std::uint32_t hex_field(const std::string& s) { return static_cast<std::uint32_t>(std::stoul(s, nullptr, 16)); }

// Names a call by function and, for reads, by size: function 3Fh with cx = 2 gives "3Fh read
// word". These names are part of what sweep_table groups by.
std::string call_site(const DosCall& c) {
  const Injection& i = *injection_for(c.function);
  const char* kind = c.function != 0x3F ? ""
                     : is_typed_read(c) ? (c.cx == 1 ? " byte" : c.cx == 2 ? " word" : " dword")
                                        : " block";
  char name[64];
  std::snprintf(name, sizeof name, "%02Xh %s%s", c.function, i.name, kind);
  return name;
}

}  // namespace

const Injection* injection_for(std::uint8_t function) {
  for (const Injection& i : injections)
    if (i.function == function) return &i;
  return nullptr;
}

bool is_typed_read(const DosCall& c) { return c.function == 0x3F && (c.cx == 1 || c.cx == 2 || c.cx == 4); }

// A typed read ends with the injected DOS error and a block read with 5, so the exit code shows
// which path failed. The 0 for 4Ah means that a failed resize is not expected to change the normal
// ending.
int expected_exit_code(const DosCall& c) {
  const Injection& i = *injection_for(c.function);
  switch (c.function) {
    case 0x3F: return is_typed_read(c) ? static_cast<int>(i.error) : 5;
    case 0x48:
    case 0x49: return 255;
    case 0x4A: return 0;
    default: return static_cast<int>(i.error);
  }
}

std::string closing_text() {
  const auto t = intro::ClosingText;
  // The last element is the terminator for DOS function 09h, which does not print it.
  return std::string(t.begin(), t.end() - 1);
}

pc::MachineConfig intro_config(const std::filesystem::path& song_folder, std::vector<pc::DosFault> faults) {
  pc::MachineConfig c;
  c.current_dir = song_folder;
  c.environment = {"ULTRASND=240,3,3,5,5"};
  c.stop_at_ps = safety_stop_ps;
  c.dos_faults = std::move(faults);
  return c;
}

NormalRun normal_run(const std::filesystem::path& song_folder) {
  pc::StringSink trace;
  pc::StringSink out;
  pc::StringSink err;
  pc::MachineConfig config = intro_config(song_folder, {});
  config.trace = &trace;
  config.standard_output = &out;
  config.standard_error = &err;
  NormalRun n;
  {
    // The sinks are declared outside this block, so they outlive the machine that writes to them,
    // and they are read after it is gone.
    pc::Machine machine(std::move(config));
    n.result = machine.run(&intro::intro_main);
  }
  n.standard_output = out.text;

  std::map<std::uint8_t, std::uint32_t> seen;
  bool closing_text_printed = false;
  std::istringstream lines(trace.text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string time, event, vector, ax, bx, cx;
    in >> time >> event >> vector >> ax >> bx >> cx;
    if (event != "int" || vector != "21") continue;
    // The function number is AH, the high byte of ax: 3F00 gives 3Fh.
    const auto function = static_cast<std::uint8_t>(hex_field(ax) >> 8);
    if (function == 0x09) closing_text_printed = true;  // with a card, the only text printed
    // This filter must follow the 09h test, because 09h has no injection and would be skipped
    // before it could set the flag.
    if (!injection_for(function)) continue;
    n.calls.push_back({function, ++seen[function], static_cast<std::uint16_t>(hex_field(cx)), closing_text_printed});
  }
  return n;
}

std::vector<Outcome> sweep(const std::filesystem::path& song_folder, const std::vector<DosCall>& calls) {
  std::vector<Outcome> outcomes(calls.size());
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    // The atomic counter hands each index to one worker, and outcomes already has its full size,
    // so the workers write to separate elements and need no lock.
    for (std::size_t k = next++; k < calls.size(); k = next++) {
      const DosCall& c = calls[k];
      const pc::DosError error = injection_for(c.function)->error;
      pc::StringSink out;
      pc::StringSink err;
      pc::MachineConfig config = intro_config(song_folder, {pc::DosFault{c.function, c.occurrence, error}});
      config.standard_output = &out;
      config.standard_error = &err;
      pc::Machine machine(std::move(config));
      outcomes[k] = {c, error, machine.run(&intro::intro_main), out.text};
    }
  };
  // hardware_concurrency may return 0 when the count is unknown; the clamp then still starts one
  // thread.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (std::thread& t : pool) t.join();
  return outcomes;
}

std::vector<DosCall> thinned(const std::vector<DosCall>& calls) {
  constexpr std::size_t stride = 50;
  std::vector<DosCall> kept;
  for (std::size_t a = 0; a < calls.size();) {
    std::size_t b = a + 1;
    while (b < calls.size() && calls[b].function == calls[a].function && calls[b].cx == calls[a].cx) ++b;
    // A run of 120 equal reads keeps positions 0, 1, 50, 100, 118 and 119; runs of up to four are
    // kept whole. The kept calls retain their occurrence numbers, so they still name the right
    // call.
    for (std::size_t k = a; k < b; ++k)
      if (k - a < 2 || b - k <= 2 || (k - a) % stride == 0) kept.push_back(calls[k]);
    a = b;
  }
  return kept;
}

std::string sweep_table(const std::vector<Outcome>& outcomes) {
  struct Row {
    std::string call;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint32_t count = 0;
    int injected = 0;
    int exit_code = 0;
    std::string output;
  };
  std::vector<Row> rows;
  const std::string closing = closing_text();
  for (const Outcome& o : outcomes) {
    const std::string name = call_site(o.call);
    const std::string output = o.standard_output.empty()     ? "none"
                               : o.standard_output == closing ? "closing text"
                                                              : "other";
    // A run that did not end by DOS terminate (a hang stopped by the safety net) shows -1.
    const int code = o.result.reason == pc::StopReason::program_exit ? o.result.exit_code : -1;
    const int injected = static_cast<int>(o.injected);
    auto same = [&](const Row& r) {
      return r.call == name && r.injected == injected && r.exit_code == code && r.output == output;
    };
    auto it = std::find_if(rows.begin(), rows.end(), same);
    if (it == rows.end()) {
      rows.push_back({name, o.call.occurrence, o.call.occurrence, 1, injected, code, output});
    } else {
      // Occurrences count per function, not per call site, so ranges of different rows can
      // overlap: byte reads 1 and 3 around word read 2 show as 1-3 with 2 cases.
      it->first = std::min(it->first, o.call.occurrence);
      it->last = std::max(it->last, o.call.occurrence);
      ++it->count;
    }
  }
  std::string table =
      "| call site | calls (of the function) | cases | injected error | exit code seen | stdout |\n"
      "|---|---|---|---|---|---|\n";
  for (const Row& r : rows) {
    const std::string calls =
        r.first == r.last ? std::to_string(r.first) : std::to_string(r.first) + "-" + std::to_string(r.last);
    table += "| " + r.call + " | " + calls + " | " + std::to_string(r.count) + " | " + std::to_string(r.injected) +
             " | " + std::to_string(r.exit_code) + " | " + r.output + " |\n";
  }
  return table;
}

}  // namespace fault_sweep
