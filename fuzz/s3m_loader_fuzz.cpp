// Fuzzes the module loader through the same DOS layer the intro uses: each input is
// the module file of a fresh machine, and load_module runs on it. Every input must end
// in a load, a rejection, or one of the service layer's defined exits; anything else
// (a crash, a sanitizer report, another exit code) is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <unistd.h>

#include "intro/dos/dos_services.h"
#include "intro/program.h"
#include "intro/s3m/song.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace {

constexpr std::uint16_t card_port = 0x240;

// A directory of our own on a memory file system where there is one, removed at exit.
// The path is never destroyed, so the exit handler can still use it.
const std::filesystem::path& work_dir() {
  static const std::filesystem::path* const dir = [] {
    std::error_code ec;
    const std::filesystem::path base =
        std::filesystem::exists("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "s3m_fuzz_XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::perror("s3m_loader_fuzz: mkdtemp");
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

void write_module(const std::uint8_t* data, std::size_t size) {
  const std::string path = (work_dir() / intro::module_file_name).string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    std::perror("s3m_loader_fuzz: writing the module");
    std::abort();
  }
}

// Standard output and errors of the machine go nowhere: the loader prints nothing.
class NullSink final : public pc::OutputSink {
 public:
  pc::SinkWrite write(std::span<const std::uint8_t> bytes) override { return {bytes.size(), 0}; }
};

// One machine for the whole process: building one costs milliseconds (its memories are
// filled), far more than a load. Each input boots DOS afresh on it (a new memory arena,
// no file left open) and refills conventional memory with one fixed byte, so every
// input starts from the same state and a finding reproduces on its own.
pc::Machine& machine() {
  static NullSink out;
  static NullSink err;
  static pc::Machine m{[] {
    pc::MachineConfig config;
    config.current_dir = work_dir();
    config.gus_port = card_port;
    config.standard_output = &out;
    config.standard_error = &err;
    return config;
  }()};
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  write_module(data, size);
  pc::Machine& m = machine();
  const std::span<std::uint8_t> memory = m.memory().bytes();
  std::memset(memory.data(), 0xA5, memory.size());
  if (!m.dos().boot({}, work_dir(), m.config().program_path)) std::abort();

  enum class Outcome { none, loaded, rejected };
  Outcome outcome = Outcome::none;
  // The service layer's terminate ends the program by ProgramExit, which the machine's
  // run turns into an ordinary result: a recoverable stop, here only.
  const pc::RunResult result = m.run([&](pc::Cpu& cpu) {
    cpu.dos().resize_block(cpu.dos().get_psp(), 0x4000);
    auto p = std::make_unique<intro::Program>(cpu);
    p->card.card_base_port = card_port;
    outcome = intro::load_module(*p) ? Outcome::loaded : Outcome::rejected;
    if (outcome == Outcome::loaded) intro::free_module_memory(*p);
  });

  switch (result.reason) {
    case pc::StopReason::returned:
      if (outcome == Outcome::none) std::abort();
      return 0;
    case pc::StopReason::program_exit:
      // A module that ends early (5) or asks for more memory than there is (255).
      if (result.exit_code == intro::exit_failed_block_read || result.exit_code == intro::exit_failed_memory) {
        return 0;
      }
      std::fprintf(stderr, "s3m_loader_fuzz: unexpected exit code %d\n", result.exit_code);
      std::abort();
    default:
      std::fprintf(stderr, "s3m_loader_fuzz: the machine stopped for another reason\n");
      std::abort();
  }
}
