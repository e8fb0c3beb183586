// DOS (INT 21h) services: the environment and program segment prefix, memory blocks,
// read-only files in the emulated current directory, interrupt vectors, console output
// and terminate. Every call is a safe point and appears in the bus trace.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/interrupts.h"
#include "pc/memory.h"

namespace pc {

class Bios;
class Clock;
class Cpu;
class OutputSink;
using InterruptVectorTable = std::array<InterruptVector, 256>;

using FileResult = platform::FileResult;

// Makes the n-th call (counted from 1) of one DOS function fail with a given error, to
// test the programs' failure paths.
struct DosFault {
  std::uint8_t function = 0;  // AH, e.g. 0x3F
  std::uint32_t occurrence = 1;
  DosError error = DosError::access_denied;
};

// A memory service call that DOS refused, and why.
struct MemoryFailure {
  std::uint8_t function = 0;  // AH: 0x48, 0x49 or 0x4A
  DosError error = DosError::none;
};

class Dos {
 public:
  static constexpr std::uint8_t vector = 0x21;
  static constexpr std::size_t max_handles = 20;  // FILES=20
  static constexpr std::size_t max_environment_bytes = 32 * 1024;

  Dos(Cpu& cpu, Clock& clock, ConventionalMemory& memory, Bios& bios, InterruptVectorTable& vectors)
      : cpu_(cpu), clock_(clock), memory_(memory), bios_(bios), vectors_(vectors) {}
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // Lays out memory as DOS leaves it when it starts a program: the environment block,
  // then the program's PSP owning all memory above it. Returns false if the current
  // directory cannot be opened.
  bool boot(const std::vector<std::string>& environment, const std::filesystem::path& current_dir,
            std::string_view program_path);
  void set_faults(std::vector<DosFault> faults) { faults_ = std::move(faults); }
  // Where handles 1 and 2 go; the console shows them too.
  void set_standard_streams(OutputSink& output, OutputSink& error) {
    stdout_ = &output;
    stderr_ = &error;
  }

  // 4Ah, 48h, 49h
  MemoryResult resize_block(std::uint16_t segment, std::uint16_t paragraphs);
  MemoryResult allocate(std::uint16_t paragraphs);
  MemoryResult free_block(std::uint16_t segment);
  // 3Dh: `name` is a plain file name in the current directory; access mode 0 only.
  FileResult open(std::string_view name, std::uint8_t access_mode);
  // 3Fh, 40h, 42h
  FileResult read(std::uint16_t handle, std::span<std::uint8_t> buffer);
  FileResult write(std::uint16_t handle, std::span<const std::uint8_t> bytes);
  FileResult seek(std::uint16_t handle, std::uint32_t position, std::uint8_t method);
  // 35h, 25h
  InterruptVector get_vector(std::uint8_t number);
  void set_vector(std::uint8_t number, InterruptVector v);
  // 62h
  std::uint16_t get_psp();
  // 09h: every byte before the first "$"
  void print_dollar(std::span<const std::uint8_t> text);
  // 4Ch
  [[noreturn]] void terminate(std::uint8_t code);

  std::uint16_t psp_segment() const { return psp_; }
  // Names of the variables the last boot left out because the environment block was full.
  const std::vector<std::string>& environment_left_out() const { return environment_left_out_; }
  // Whether the program has printed anything yet (09h, or 40h to any handle).
  bool printed() const;
  // The last refused memory call since boot, so a harness can tell memory that ran out
  // from a block chain that broke.
  const std::optional<MemoryFailure>& last_memory_failure() const { return last_memory_failure_; }

 private:
  // The call's safe point, its trace line (AX is the function and AL) and its cost;
  // the error of a fault set for this call, if any.
  std::optional<DosError> enter(std::uint8_t function, std::uint8_t al, std::uint16_t bx, std::uint16_t cx,
                                std::uint16_t dx, std::string_view quoted = {});
  int open_in_directory(const std::string& name, int& host_errno) const;
  void close_all_files();
  MemoryResult noted(std::uint8_t function, MemoryResult r);

  // Where an open file is read next, and a read-ahead window of its bytes (the disk is
  // read-only, so the window never goes stale): a program that reads a file a byte at
  // a time costs one host read per window, not one per byte.
  struct FileCursor {
    std::int64_t position = 0;
    std::int64_t window_start = 0;
    // Left unfilled until a read fills it: clearing it first would only be overwritten.
    std::unique_ptr<std::uint8_t[]> window;
    std::size_t window_size = 0;  // bytes of the window that hold the file's
  };
  static constexpr std::size_t read_ahead_bytes = 64 * 1024;

  Cpu& cpu_;
  Clock& clock_;
  ConventionalMemory& memory_;
  Bios& bios_;
  InterruptVectorTable& vectors_;
  OutputSink* stdout_ = nullptr;
  OutputSink* stderr_ = nullptr;
  std::uint16_t psp_ = 0;
  int dir_fd_ = -1;
  std::vector<int> handles_ = std::vector<int>(max_handles, -1);
  std::vector<FileCursor> cursors_ = std::vector<FileCursor>(max_handles);
  std::vector<DosFault> faults_;
  std::vector<std::uint32_t> calls_ = std::vector<std::uint32_t>(256, 0);
  std::vector<std::string> environment_left_out_;
  std::optional<MemoryFailure> last_memory_failure_;
};

}  // namespace pc
