#include "pc/dos.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/trace.h"

namespace pc {

namespace {

constexpr std::uint16_t first_mcb_segment = 0x0700;
// The interrupt vectors, the BIOS data area and DOS's own data below the arena.
constexpr std::size_t low_memory_bytes = 0x600;
// The owner DOS writes into the control block of memory it keeps for itself.
constexpr std::uint16_t dos_owner = 0x0008;
constexpr std::size_t mcb_owner_offset = 1;  // the owner's PSP segment, a word

// Program segment prefix fields.
constexpr std::size_t psp_bytes = 256;
constexpr std::size_t psp_int20 = 0x00;         // INT 20h, the old way to end
constexpr std::size_t psp_memory_top = 0x02;    // segment past the program's memory, a word
constexpr std::size_t psp_environment = 0x2C;   // environment block segment, a word
constexpr std::size_t psp_command_tail = 0x81;  // the command line after the program's name
constexpr std::uint8_t opcode_int = 0xCD;

// Function numbers (AH) of the INT 21h services.
namespace function {
constexpr std::uint8_t print_dollar = 0x09;
constexpr std::uint8_t set_vector = 0x25;
constexpr std::uint8_t get_vector = 0x35;
constexpr std::uint8_t open = 0x3D;
constexpr std::uint8_t read = 0x3F;
constexpr std::uint8_t write = 0x40;
constexpr std::uint8_t seek = 0x42;
constexpr std::uint8_t allocate = 0x48;
constexpr std::uint8_t free_block = 0x49;
constexpr std::uint8_t resize_block = 0x4A;
constexpr std::uint8_t terminate = 0x4C;
constexpr std::uint8_t get_psp = 0x62;
}  // namespace function

// Open's access mode, bits 2-0: 0 read, 1 write, 2 both.
constexpr std::uint8_t access_mode_mask = 0x07;
constexpr std::uint8_t access_read = 0x00;
constexpr std::uint16_t first_file_handle = 5;  // 0-4: stdin, stdout, stderr, aux, prn
constexpr std::uint16_t stdout_handle = 1;
constexpr std::uint16_t stderr_handle = 2;

DosError dos_error_from_errno(int e) {
  switch (e) {
    case ENOENT:
      return DosError::file_not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
      return DosError::path_not_found;
    case EMFILE:
    case ENFILE:
      return DosError::too_many_open_files;
    case EBADF:
      return DosError::invalid_handle;
    default:
      return DosError::access_denied;
  }
}

// DOS takes a name as one path; we take only a plain name inside the current
// directory, so nothing a program is given can reach outside it.
bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\:") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

Dos::~Dos() { close_all_files(); }

void Dos::close_all_files() {
  for (int& fd : handles_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (dir_fd_ >= 0) ::close(dir_fd_);
  dir_fd_ = -1;
}

bool Dos::boot(const std::vector<std::string>& environment, const std::filesystem::path& current_dir,
               std::string_view program_path) {
  // Booting again (a harness that reuses one machine) starts from a clean DOS: nothing
  // left open by the program before.
  close_all_files();
  ConventionalMemory& mem = memory_;
  // Interrupt vectors and the BIOS data area start out zero, as the BIOS leaves them.
  std::fill_n(mem.bytes().begin(), low_memory_bytes, std::uint8_t{0});
  mem.init_arena(first_mcb_segment);

  // The environment: NAME=value strings each ended by NUL, an empty string, then (DOS 3
  // and later) a count word of 1 and the program's path.
  // A variable that does not fit is left out and named, so the host can say so; later,
  // shorter ones still go in.
  std::vector<std::uint8_t> env;
  environment_left_out_.clear();
  last_memory_failure_.reset();
  for (const std::string& s : environment) {
    const std::size_t equals = s.find('=');
    if (s.empty() || equals == std::string::npos) continue;
    if (env.size() + s.size() + 1 + 1 + 2 + program_path.size() + 1 > max_environment_bytes) {
      environment_left_out_.push_back(s.substr(0, equals));
      continue;
    }
    env.insert(env.end(), s.begin(), s.end());
    env.push_back(0);
  }
  env.push_back(0);
  env.push_back(1);
  env.push_back(0);
  env.insert(env.end(), program_path.begin(), program_path.end());
  env.push_back(0);

  const auto env_paragraphs = static_cast<std::uint16_t>((env.size() + 15) / 16);
  const MemoryResult env_block = mem.allocate(env_paragraphs, dos_owner);  // DOS's until the PSP exists
  const MemoryResult largest = mem.allocate(0xFFFF, dos_owner);
  const MemoryResult program = mem.allocate(largest.largest_free, dos_owner);
  psp_ = program.segment;
  // Both blocks belong to the program.
  for (std::uint16_t seg : {env_block.segment, program.segment}) {
    const std::size_t mcb = (static_cast<std::size_t>(seg) - 1) * 16;
    mem.bytes()[mcb + mcb_owner_offset] = static_cast<std::uint8_t>(psp_ & 0xFF);
    mem.bytes()[mcb + mcb_owner_offset + 1] = static_cast<std::uint8_t>(psp_ >> 8);
  }
  std::copy(env.begin(), env.end(), mem.at(env_block.segment, static_cast<std::uint32_t>(env.size())).begin());

  auto psp = mem.at(psp_, psp_bytes);
  std::fill(psp.begin(), psp.end(), std::uint8_t{0});
  psp[psp_int20] = opcode_int;
  psp[psp_int20 + 1] = 0x20;
  psp[psp_memory_top] = static_cast<std::uint8_t>(ConventionalMemory::top_segment & 0xFF);
  psp[psp_memory_top + 1] = static_cast<std::uint8_t>(ConventionalMemory::top_segment >> 8);
  psp[psp_environment] = static_cast<std::uint8_t>(env_block.segment & 0xFF);
  psp[psp_environment + 1] = static_cast<std::uint8_t>(env_block.segment >> 8);
  psp[psp_command_tail] = '\r';  // an empty command tail

  dir_fd_ = ::open(current_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return dir_fd_ >= 0;
}

std::optional<DosError> Dos::enter(std::uint8_t function, std::uint8_t al, std::uint16_t bx, std::uint16_t cx,
                                   std::uint16_t dx, std::string_view quoted) {
  const auto ax = static_cast<std::uint16_t>(function << 8 | al);
  Cpu& cpu = cpu_;
  cpu.last_polled_ = PolledPlace::service(vector);
  cpu.safe_point();
  if (Trace* t = cpu_.trace()) t->service(cpu.now_ps(), vector, {ax, bx, cx, dx}, quoted);
  clock_.advance_by(Cpu::service_call_ps);
  const std::uint32_t n = ++calls_[function];
  for (const DosFault& f : faults_)
    if (f.function == function && f.occurrence == n) return f.error;
  return std::nullopt;
}

MemoryResult Dos::noted(std::uint8_t function, MemoryResult r) {
  if (!r.ok()) last_memory_failure_ = MemoryFailure{function, r.error};
  return r;
}

MemoryResult Dos::resize_block(std::uint16_t segment, std::uint16_t paragraphs) {
  if (auto fault = enter(function::resize_block, 0, paragraphs, 0, 0))
    return noted(function::resize_block, {*fault, 0, 0});
  return noted(function::resize_block, memory_.resize(segment, paragraphs));
}

MemoryResult Dos::allocate(std::uint16_t paragraphs) {
  if (auto fault = enter(function::allocate, 0, paragraphs, 0, 0))
    return noted(function::allocate, {*fault, 0, 0});
  return noted(function::allocate, memory_.allocate(paragraphs, psp_));
}

MemoryResult Dos::free_block(std::uint16_t segment) {
  if (auto fault = enter(function::free_block, 0, 0, 0, 0))
    return noted(function::free_block, {*fault, 0, 0});
  return noted(function::free_block, memory_.free(segment));
}

// Opening never waits: a FIFO or a device under the module's name would otherwise block
// the open until a writer came, and no stop request can reach a thread inside open.
// What is not a regular file is then refused as DOS refuses a directory.
constexpr int open_flags = O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;

int Dos::open_in_directory(const std::string& name, int& host_errno) const {
  int fd = ::openat(dir_fd_, name.c_str(), open_flags);
  host_errno = fd < 0 ? errno : 0;
  if (fd < 0 && host_errno == ENOENT) {
    // DOS names are case-insensitive: look for the same name in another case.
    const int dup_fd = ::dup(dir_fd_);
    DIR* dir = dup_fd >= 0 ? ::fdopendir(dup_fd) : nullptr;
    if (!dir && dup_fd >= 0) ::close(dup_fd);
    if (dir) {
      ::rewinddir(dir);
      while (const dirent* e = ::readdir(dir)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
          fd = ::openat(dir_fd_, e->d_name, open_flags);
          host_errno = fd < 0 ? errno : 0;
          break;
        }
      }
      ::closedir(dir);
    }
  }
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      host_errno = EACCES;  // DOS refuses to open a directory as a file
      return -1;
    }
    // Reads of a regular file wait for the disk as they always did.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  return fd;
}

FileResult Dos::open(std::string_view name, std::uint8_t access_mode) {
  if (auto fault = enter(function::open, access_mode, 0, 0, 0, name)) return {*fault, 0};
  if (!is_plain_file_name(name)) return {DosError::path_not_found, 0};
  if ((access_mode & access_mode_mask) != access_read) return {DosError::access_denied, 0};  // a read-only disk
  auto slot = std::find(handles_.begin() + first_file_handle, handles_.end(), -1);
  if (slot == handles_.end()) return {DosError::too_many_open_files, 0};
  if (dir_fd_ < 0) return {DosError::path_not_found, 0};
  int host_errno = 0;
  const int fd = open_in_directory(std::string(name), host_errno);
  if (fd < 0) return {dos_error_from_errno(host_errno), 0};
  *slot = fd;
  const auto handle = static_cast<std::size_t>(slot - handles_.begin());
  cursors_[handle] = FileCursor{};
  return {DosError::none, static_cast<std::uint32_t>(handle)};
}

FileResult Dos::read(std::uint16_t handle, std::span<std::uint8_t> buffer) {
  const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(buffer.size(), 0xFFFF));
  if (auto fault = enter(function::read, 0, handle, count, 0)) return {*fault, 0};
  if (handle >= handles_.size() || handles_[handle] < 0) {
    // The standard handles exist but give nothing to read.
    if (handle < first_file_handle) return {DosError::none, 0};
    return {DosError::invalid_handle, 0};
  }
  FileCursor& c = cursors_[handle];
  std::size_t done = 0;
  while (done < count) {
    const std::int64_t in_window = c.position - c.window_start;
    if (in_window >= 0 && in_window < static_cast<std::int64_t>(c.window_size)) {
      const std::size_t n = std::min<std::size_t>(count - done, c.window_size - static_cast<std::size_t>(in_window));
      std::memcpy(buffer.data() + done, c.window.get() + in_window, n);
      done += n;
      c.position += static_cast<std::int64_t>(n);
      continue;
    }
    // new[] without "()" leaves the bytes unset (the browser build's library lacks
    // make_unique_for_overwrite).
    if (!c.window) c.window.reset(new std::uint8_t[read_ahead_bytes]);
    c.window_size = 0;
    const ssize_t n = ::pread(handles_[handle], c.window.get(), read_ahead_bytes, static_cast<off_t>(c.position));
    if (n < 0) {
      if (errno == EINTR) continue;
      return {dos_error_from_errno(errno), 0};
    }
    c.window_size = static_cast<std::size_t>(n);
    c.window_start = c.position;
    if (n == 0) break;  // end of file: fewer bytes, no error
  }
  return {DosError::none, static_cast<std::uint32_t>(done)};
}

bool Dos::printed() const { return calls_[function::print_dollar] != 0 || calls_[function::write] != 0; }

FileResult Dos::write(std::uint16_t handle, std::span<const std::uint8_t> bytes) {
  const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(bytes.size(), 0xFFFF));
  if (auto fault = enter(function::write, 0, handle, count, 0)) return {*fault, 0};
  OutputSink* sink = handle == stdout_handle ? stdout_
                     : handle == stderr_handle ? stderr_
                                               : nullptr;
  if (!sink) {
    if (handle < handles_.size() && handles_[handle] >= 0) return {DosError::access_denied, 0};
    return {DosError::invalid_handle, 0};
  }
  const SinkWrite w = sink->write(bytes.first(count));
  // A write the host cut short to stop the run ends the run here, not as a DOS error.
  if (w.host_errno == EINTR) cpu_.safe_point();
  // The console shows what goes to it, whatever the host did with the bytes.
  bios_.teletype(bytes.first(count));
  // A full device is no error to DOS: it reports fewer bytes written. Other refusals
  // come back as access denied.
  if (w.host_errno != 0 && w.host_errno != ENOSPC && w.host_errno != EFBIG && w.written == 0)
    return {DosError::access_denied, 0};
  return {DosError::none, static_cast<std::uint32_t>(w.written)};
}

FileResult Dos::seek(std::uint16_t handle, std::uint32_t position, std::uint8_t method) {
  if (auto fault = enter(function::seek, method, handle,
                         static_cast<std::uint16_t>(position >> 16), static_cast<std::uint16_t>(position & 0xFFFF)))
    return {*fault, 0};
  if (handle >= handles_.size() || handles_[handle] < 0) return {DosError::invalid_handle, 0};
  if (method > 2) return {DosError::invalid_function, 0};
  FileCursor& c = cursors_[handle];
  // Methods 1 and 2 take CX:DX as a signed offset.
  const std::int64_t offset = method == 0 ? std::int64_t{position} : std::int64_t{static_cast<std::int32_t>(position)};
  std::int64_t base = 0;
  if (method == 1) base = c.position;
  if (method == 2) {
    struct stat st {};
    if (::fstat(handles_[handle], &st) != 0) return {dos_error_from_errno(errno), 0};
    base = st.st_size;
  }
  // Before the start of the file is refused, as the host's lseek refuses it.
  if (base + offset < 0) return {dos_error_from_errno(EINVAL), 0};
  c.position = base + offset;
  return {DosError::none, static_cast<std::uint32_t>(c.position)};
}

InterruptVector Dos::get_vector(std::uint8_t number) {
  enter(function::get_vector, number, 0, 0, 0);
  return vectors_[number];
}

void Dos::set_vector(std::uint8_t number, InterruptVector v) {
  enter(function::set_vector, number, 0, 0, 0);
  vectors_[number] = v;
}

std::uint16_t Dos::get_psp() {
  enter(function::get_psp, 0, 0, 0, 0);
  return psp_;
}

void Dos::print_dollar(std::span<const std::uint8_t> text) {
  enter(function::print_dollar, 0, 0, 0, 0);
  const auto end = std::find(text.begin(), text.end(), std::uint8_t{'$'});
  const auto shown = text.first(static_cast<std::size_t>(end - text.begin()));
  if (stdout_->write(shown).host_errno == EINTR) cpu_.safe_point();
  bios_.teletype(shown);
}

void Dos::terminate(std::uint8_t code) {
  enter(function::terminate, code, 0, 0, 0);
  if (Trace* t = cpu_.trace()) t->exit(clock_.now_ps(), code);
  throw ProgramExit{code};
}

}  // namespace pc
