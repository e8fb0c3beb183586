// What the fuzz harnesses share: a private folder for the module file, a sink for the
// machine's output, and the rules that tell an accepted end of an input from a finding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include <unistd.h>

#include "intro/dos/dos_services.h"
#include "intro/s3m/song.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace fuzz_support {

inline constexpr std::uint16_t card_port = 0x240;

// A directory of our own on a memory file system where there is one, removed at exit.
// The path is never destroyed, so the exit handler can still use it.
inline const std::filesystem::path& work_dir() {
  static const std::filesystem::path* const dir = [] {
    std::error_code ec;
    const std::filesystem::path base =
        std::filesystem::exists("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "s3m_fuzz_XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::perror("fuzz: mkdtemp");
      std::abort();
    }
    return new std::filesystem::path(pattern);
  }();
  static const bool cleanup_registered = [] {
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*dir, ignored);
    });
    return true;
  }();
  static_cast<void>(cleanup_registered);
  return *dir;
}

inline void write_module(const std::uint8_t* data, std::size_t size) {
  const std::string path = (work_dir() / intro::module_file_name).string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    std::perror("fuzz: writing the module");
    std::abort();
  }
}

// Standard output and errors of the machine go nowhere: the loader prints nothing.
class NullSink final : public pc::OutputSink {
 public:
  pc::SinkWrite write(std::span<const std::uint8_t> bytes) override { return {bytes.size(), 0}; }
};

[[noreturn]] inline void finding(const char* what) {
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

enum class Outcome { none, loaded, rejected };

// Every input must end in a load (played, where the harness plays), a rejection, a
// module that ends early (5), or memory that runs out (255 after a refused
// allocation). A broken block chain, a failed free, another exit code, or a stop for
// any other reason is a finding.
inline void check_end(pc::Machine& m, const pc::RunResult& result, Outcome outcome) {
  if (!m.memory().chain_intact()) finding("the DOS block chain is broken");
  switch (result.reason) {
    case pc::StopReason::returned:
      if (outcome == Outcome::none) finding("the program returned without a load result");
      return;
    case pc::StopReason::program_exit: {
      if (result.exit_code == intro::exit_failed_block_read) return;
      if (result.exit_code == intro::exit_failed_memory) {
        const auto& failure = m.dos().last_memory_failure();
        if (failure && failure->function == 0x48 && failure->error == pc::DosError::insufficient_memory) return;
        finding("exit 255 without an allocation that ran out of memory (a failed free or resize)");
      }
      std::fprintf(stderr, "fuzz: unexpected exit code %d\n", result.exit_code);
      std::abort();
    }
    case pc::StopReason::time_limit:
      finding("the input ran past its virtual-time bound");
    default:
      finding("the machine stopped for another reason");
  }
}

}  // namespace fuzz_support
