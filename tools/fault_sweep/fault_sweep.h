// The DOS fault sweep of the intro: list the DOS calls of a normal run with the real
// song from its bus trace, then make each fail in turn on a fresh machine and keep how
// the program ended. The fault-sweep tests check the outcomes; fault_sweep_table prints
// them as the table of docs/testing.md.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace fault_sweep {

// A normal run is about 50 s of virtual time; a faulted run that passes this has hung.
inline constexpr pc::TimePs safety_stop_ps = pc::TimePs{200} * 1'000'000'000'000;

// One DOS call of the normal run, as the trace shows it.
struct DosCall {
  std::uint8_t function = 0;
  std::uint32_t occurrence = 0;  // counted from 1, per function
  std::uint16_t cx = 0;          // 3Fh: the byte count
  bool after_closing_text = false;
};

// The DOS functions the sweep makes fail and the error each gets. Reads get invalid
// handle (6) so that a typed read, which passes the DOS error on, is told apart from a
// block read, which always ends with 5.
struct Injection {
  std::uint8_t function;
  const char* name;
  pc::DosError error;
};
inline constexpr Injection injections[] = {
    {0x3D, "open", pc::DosError::too_many_open_files},
    {0x3F, "read", pc::DosError::invalid_handle},
    {0x42, "seek", pc::DosError::invalid_function},
    {0x48, "allocate", pc::DosError::insufficient_memory},
    {0x49, "free", pc::DosError::invalid_block},
    {0x4A, "resize", pc::DosError::insufficient_memory},
};

// The injection for a function, or null for one the sweep leaves alone.
const Injection* injection_for(std::uint8_t function);

// The byte, word and dword reads of the service layer; any other count is a block read.
bool is_typed_read(const DosCall& call);

// The exit code the intro's DOS service layer must end with when `call` fails.
int expected_exit_code(const DosCall& call);

// The intro's closing text as it reaches standard output.
std::string closing_text();

// A machine set up as the sweep runs the intro: the song's folder, a card, the safety stop.
pc::MachineConfig intro_config(const std::filesystem::path& song_folder, std::vector<pc::DosFault> faults);

struct NormalRun {
  pc::RunResult result;
  std::string standard_output;
  std::vector<DosCall> calls;  // the swept functions only, in order
};

// Runs the intro once without faults and lists its DOS calls from the bus trace.
NormalRun normal_run(const std::filesystem::path& song_folder);

struct Outcome {
  DosCall call;
  pc::DosError injected = pc::DosError::none;
  pc::RunResult result;
  std::string standard_output;
};

// Each case on a fresh machine without a trace, side by side on up to 8 threads.
std::vector<Outcome> sweep(const std::filesystem::path& song_folder, const std::vector<DosCall>& calls);

// The pattern data is thousands of byte reads in a row from the same few call sites;
// within such a run of same-sized reads this keeps the first two, the last two and
// every 50th. The routine tests sweep these; the table sweeps every call.
std::vector<DosCall> thinned(const std::vector<DosCall>& calls);

// The outcomes as a Markdown table, one row per call site and outcome: calls of the
// same function and kind with the same injected error, exit code and output share a row.
std::string sweep_table(const std::vector<Outcome>& outcomes);

}  // namespace fault_sweep
