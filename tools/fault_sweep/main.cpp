// fault_sweep_table SONG_DIR: makes every DOS call of a normal intro run with the song
// in SONG_DIR fail in turn and prints the outcomes as a Markdown table on stdout.
// Exits 1 when the normal run does not play to its end, 2 on a usage error.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/command_line/arguments.h"
#include "tools/fault_sweep/fault_sweep.h"

int main(int argc, char** argv) {
  constexpr const char* usage = "usage: fault_sweep_table SONG_DIR   (the folder with MOLK20.S3M, e.g. build/release/bin)\n";
  if (const auto end = command_line::refuse_options(argc, argv, "fault_sweep_table", usage)) return *end;
  if (argc != 2) {
    std::fputs(usage, stderr);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  if (!std::filesystem::exists(folder / "MOLK20.S3M")) {
    std::fprintf(stderr, "fault_sweep_table: no MOLK20.S3M in %s (build the whole project first)\n", argv[1]);
    return 1;
  }
  const fault_sweep::NormalRun normal = fault_sweep::normal_run(folder);
  if (normal.result.reason != pc::StopReason::program_exit || normal.result.exit_code != 0) {
    std::fprintf(stderr, "fault_sweep_table: the normal run did not end with exit code 0 (it ended with %d)\n",
                 normal.result.exit_code);
    return 1;
  }
  const std::string table = fault_sweep::sweep_table(fault_sweep::sweep(folder, normal.calls));
  std::fputs(table.c_str(), stdout);
  std::fprintf(stderr, "fault_sweep_table: %zu calls swept\n", normal.calls.size());
  return std::fflush(stdout) == 0 ? 0 : 1;
}
