#include "pc/dos.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/machine.h"

namespace pc {

namespace {

constexpr std::uint16_t first_mcb_segment = 0x0700;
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
  ConventionalMemory& mem = m_.memory();
  // Interrupt vectors and the BIOS data area start out zero, as the BIOS leaves them.
  std::fill_n(mem.bytes().begin(), 0x600, std::uint8_t{0});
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
  const MemoryResult env_block = mem.allocate(env_paragraphs, 0x0008);  // owned by DOS until the PSP exists
  const MemoryResult largest = mem.allocate(0xFFFF, 0x0008);
  const MemoryResult program = mem.allocate(largest.largest_free, 0x0008);
  psp_ = program.segment;
  // Both blocks belong to the program.
  for (std::uint16_t seg : {env_block.segment, program.segment}) {
    const std::size_t mcb = (static_cast<std::size_t>(seg) - 1) * 16;
    mem.bytes()[mcb + 1] = static_cast<std::uint8_t>(psp_ & 0xFF);
    mem.bytes()[mcb + 2] = static_cast<std::uint8_t>(psp_ >> 8);
  }
  std::copy(env.begin(), env.end(), mem.at(env_block.segment, static_cast<std::uint32_t>(env.size())).begin());

  auto psp = mem.at(psp_, 256);
  std::fill(psp.begin(), psp.end(), std::uint8_t{0});
  psp[0] = 0xCD;  // INT 20h
  psp[1] = 0x20;
  psp[2] = static_cast<std::uint8_t>(ConventionalMemory::top_segment & 0xFF);
  psp[3] = static_cast<std::uint8_t>(ConventionalMemory::top_segment >> 8);
  psp[0x2C] = static_cast<std::uint8_t>(env_block.segment & 0xFF);
  psp[0x2D] = static_cast<std::uint8_t>(env_block.segment >> 8);
  psp[0x81] = 0x0D;  // empty command tail

  dir_fd_ = ::open(current_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return dir_fd_ >= 0;
}

std::optional<DosError> Dos::enter(std::uint8_t function, std::uint16_t ax, std::uint16_t bx, std::uint16_t cx,
                                   std::uint16_t dx, std::string_view quoted) {
  Cpu& cpu = m_.cpu();
  cpu.last_key_ = 0x21;
  cpu.safe_point();
  if (Trace* t = m_.trace()) t->service(cpu.now_ps(), vector, {ax, bx, cx, dx}, quoted);
  m_.clock().advance_by(Cpu::service_call_ps);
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
  if (auto fault = enter(0x4A, 0x4A00, paragraphs, 0, 0)) return noted(0x4A, {*fault, 0, 0});
  return noted(0x4A, m_.memory().resize(segment, paragraphs));
}

MemoryResult Dos::allocate(std::uint16_t paragraphs) {
  if (auto fault = enter(0x48, 0x4800, paragraphs, 0, 0)) return noted(0x48, {*fault, 0, 0});
  return noted(0x48, m_.memory().allocate(paragraphs, psp_));
}

MemoryResult Dos::free_block(std::uint16_t segment) {
  if (auto fault = enter(0x49, 0x4900, 0, 0, 0)) return noted(0x49, {*fault, 0, 0});
  return noted(0x49, m_.memory().free(segment));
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
  if (auto fault = enter(0x3D, static_cast<std::uint16_t>(0x3D00 | access_mode), 0, 0, 0, name)) return {*fault, 0};
  if (!is_plain_file_name(name)) return {DosError::path_not_found, 0};
  if ((access_mode & 0x07) != 0) return {DosError::access_denied, 0};  // the emulated disk is read-only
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
  if (auto fault = enter(0x3F, 0x3F00, handle, count, 0)) return {*fault, 0};
  if (handle >= handles_.size() || handles_[handle] < 0) {
    // The standard handles exist but give nothing to read.
    if (handle < first_file_handle) return {DosError::none, 0};
    return {DosError::invalid_handle, 0};
  }
  FileCursor& c = cursors_[handle];
  std::size_t done = 0;
  while (done < count) {
    const std::int64_t in_window = c.position - c.window_start;
    if (in_window >= 0 && in_window < static_cast<std::int64_t>(c.window.size())) {
      const std::size_t n = std::min<std::size_t>(count - done, c.window.size() - static_cast<std::size_t>(in_window));
      std::memcpy(buffer.data() + done, c.window.data() + in_window, n);
      done += n;
      c.position += static_cast<std::int64_t>(n);
      continue;
    }
    c.window.resize(read_ahead_bytes);
    const ssize_t n = ::pread(handles_[handle], c.window.data(), read_ahead_bytes, static_cast<off_t>(c.position));
    if (n < 0) {
      c.window.clear();
      if (errno == EINTR) continue;
      return {dos_error_from_errno(errno), 0};
    }
    c.window.resize(static_cast<std::size_t>(n));
    c.window_start = c.position;
    if (n == 0) break;  // end of file: fewer bytes, no error
  }
  return {DosError::none, static_cast<std::uint32_t>(done)};
}

FileResult Dos::write(std::uint16_t handle, std::span<const std::uint8_t> bytes) {
  const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(bytes.size(), 0xFFFF));
  if (auto fault = enter(0x40, 0x4000, handle, count, 0)) return {*fault, 0};
  OutputSink* sink = handle == stdout_handle ? &m_.standard_output()
                     : handle == stderr_handle ? &m_.standard_error()
                                               : nullptr;
  if (!sink) {
    if (handle < handles_.size() && handles_[handle] >= 0) return {DosError::access_denied, 0};
    return {DosError::invalid_handle, 0};
  }
  const SinkWrite w = sink->write(bytes.first(count));
  // A write the host cut short to stop the run ends the run here, not as a DOS error.
  if (w.host_errno == EINTR) m_.cpu().safe_point();
  // The console shows what goes to it, whatever the host did with the bytes.
  m_.bios().teletype(bytes.first(count));
  // A full device is no error to DOS: it reports fewer bytes written. Other refusals
  // come back as access denied.
  if (w.host_errno != 0 && w.host_errno != ENOSPC && w.host_errno != EFBIG && w.written == 0)
    return {DosError::access_denied, 0};
  return {DosError::none, static_cast<std::uint32_t>(w.written)};
}

FileResult Dos::seek(std::uint16_t handle, std::uint32_t position, std::uint8_t method) {
  if (auto fault = enter(0x42, static_cast<std::uint16_t>(0x4200 | method), handle,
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
  enter(0x35, static_cast<std::uint16_t>(0x3500 | number), 0, 0, 0);
  return m_.vector(number);
}

void Dos::set_vector(std::uint8_t number, InterruptVector v) {
  enter(0x25, static_cast<std::uint16_t>(0x2500 | number), 0, 0, 0);
  m_.vector(number) = v;
}

std::uint16_t Dos::get_psp() {
  enter(0x62, 0x6200, 0, 0, 0);
  return psp_;
}

void Dos::print_dollar(std::span<const std::uint8_t> text) {
  enter(0x09, 0x0900, 0, 0, 0);
  const auto end = std::find(text.begin(), text.end(), std::uint8_t{'$'});
  const auto shown = text.first(static_cast<std::size_t>(end - text.begin()));
  if (m_.standard_output().write(shown).host_errno == EINTR) m_.cpu().safe_point();
  m_.bios().teletype(shown);
}

void Dos::terminate(std::uint8_t code) {
  enter(0x4C, static_cast<std::uint16_t>(0x4C00 | code), 0, 0, 0);
  if (Trace* t = m_.trace()) t->exit(m_.clock().now_ps(), code);
  throw ProgramExit{code};
}

}  // namespace pc
