#include "host/staged_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>
#include <vector>

namespace host {

namespace fs = std::filesystem;

namespace {

// The folder a target's temporary lives in: the target's own, so the rename stays on
// one file system and is atomic.
fs::path folder_of(const fs::path& target) {
  const fs::path parent = target.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

constexpr std::string_view temporary_prefix = ".molk20-";

// A short temporary name: the target's may already be as long as a name can be.
fs::path temporary_pattern(const fs::path& target, const std::string& kind) {
  return folder_of(target) /
         (std::string(temporary_prefix) + kind + "-" + std::to_string(::getpid()) + "-XXXXXX");
}

// The process id in a temporary's name, or 0 when the name is not one of ours.
pid_t writer_of(std::string_view name) {
  if (!name.starts_with(temporary_prefix)) return 0;
  name.remove_prefix(temporary_prefix.size());
  const std::size_t kind_end = name.find('-');
  if (kind_end == std::string_view::npos) return 0;
  name.remove_prefix(kind_end + 1);
  const std::size_t pid_end = name.find('-');
  if (pid_end == std::string_view::npos || name.size() - pid_end - 1 != 6) return 0;
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + pid_end, pid);
  if (ec != std::errc() || end != name.data() + pid_end || pid <= 0) return 0;
  return pid;
}

// Held for as long as the temporary is ours; a later run takes it only once we are gone.
bool lock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

// A mode as a new file or folder of the user's gets it.
mode_t by_umask(mode_t mode) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mode & ~mask;
}

}  // namespace

std::string errno_text(int error_number) { return std::strerror(error_number); }

void remove_stale_temporaries(const fs::path& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(d)) {
    const pid_t pid = writer_of(e->d_name);
    if (pid == 0 || pid == ::getpid()) continue;
    // A process with that id runs (EPERM: one of another user's): it may be the writer.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    stale.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const std::string& name : stale) {
    const fs::path path = folder / name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (lock(fd)) {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
    ::close(fd);
  }
}

StagedFile::~StagedFile() {
  if (!done_) abandon();
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::string StagedFile::open() {
  // A symbolic link keeps pointing where it did: the file it names is the one replaced.
  std::error_code ec;
  replaced_ = target_;
  if (fs::is_symlink(target_, ec)) {
    const fs::path real = fs::weakly_canonical(target_, ec);
    if (!ec) replaced_ = real;
  }
  struct stat st {};
  if (::stat(replaced_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "is a folder";
    if (!S_ISREG(st.st_mode)) {
      // Not O_TRUNC: a device or pipe has nothing to truncate, and O_NONBLOCK so a FIFO
      // nobody reads refuses at once rather than hanging the start.
      fd_ = ::open(replaced_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
      if (fd_ < 0) return errno_text(errno);
      const int flags = ::fcntl(fd_, F_GETFL);
      if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
      in_place_ = true;
      writing_ = replaced_;
      return {};
    }
  }
  remove_stale_temporaries(folder_of(replaced_));
  std::string pattern = temporary_pattern(replaced_, "out").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) return folder_of(replaced_).string() + ": " + errno_text(errno);
  writing_ = name.data();
  // The lock lives on its own descriptor: the writer may close the one it writes on.
  lock_fd_ = ::open(writing_.c_str(), O_RDONLY | O_CLOEXEC);
  if (lock_fd_ >= 0) lock(lock_fd_);
  // mkostemp makes it 0600; an output is the user's file like any other.
  ::fchmod(fd_, by_umask(0666));
  return {};
}

void StagedFile::fail(const std::string& why) {
  if (!error_.empty()) return;
  error_ = why;
  if (on_failure_) on_failure_();
}

pc::SinkWrite StagedFile::write(std::span<const std::uint8_t> bytes) {
  pc::SinkWrite result;
  if (fd_ < 0 || failed()) {
    result.host_errno = EBADF;
    return result;
  }
  while (result.written < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + result.written, bytes.size() - result.written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      result.host_errno = n < 0 ? errno : ENOSPC;
      fail(errno_text(result.host_errno));
      break;
    }
    result.written += static_cast<std::size_t>(n);
  }
  return result;
}

int StagedFile::release_descriptor() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::string StagedFile::close() {
  if (fd_ < 0) return error_;
  const int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) fail(errno_text(errno));
  return error_;
}

std::string StagedFile::commit() {
  close();
  if (failed()) {
    abandon();
    return error_;
  }
  done_ = true;
  if (in_place_) return {};
  std::error_code ec;
  fs::rename(writing_, replaced_, ec);
  if (ec) {
    error_ = ec.message();
    done_ = false;
    abandon();
  }
  return error_;
}

void StagedFile::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!in_place_ && !writing_.empty()) ::unlink(writing_.c_str());
  writing_.clear();
  done_ = true;
}

StagedFolder::~StagedFolder() { abandon(); }

void StagedFolder::abandon() {
  if (!folder_.empty()) {
    std::error_code ec;
    fs::remove_all(folder_, ec);
    folder_.clear();
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
}

std::string StagedFolder::open() {
  std::error_code ec;
  if (fs::is_symlink(target_, ec)) {
    const fs::path real = fs::weakly_canonical(target_, ec);
    if (!ec) target_ = real;
  }
  remove_stale_temporaries(folder_of(target_));
  std::string pattern = temporary_pattern(target_, kind_).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) return folder_of(target_).string() + ": " + errno_text(errno);
  folder_ = name.data();
  lock_fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock_fd_ >= 0) lock(lock_fd_);
  return {};
}

std::string StagedFolder::commit(const fs::path& result) {
  std::error_code ec;
  fs::rename(result, target_, ec);
  return ec ? ec.message() : std::string();
}

std::string StagedFolder::commit_folder() {
  // mkdtemp makes it 0700; the folder that was there keeps its mode, a new one is the
  // user's like any other.
  struct stat old {};
  const bool replacing = ::stat(target_.c_str(), &old) == 0;
  ::chmod(folder_.c_str(), replacing ? (old.st_mode & 07777) : by_umask(0777));
  if (!replacing) {
    if (::rename(folder_.c_str(), target_.c_str()) == 0) {
      folder_.clear();
      return {};
    }
    // Another run's frames took the name since it was seen free: they are replaced, as
    // they would have been had they been there first.
    if (errno != ENOTEMPTY && errno != EEXIST) return errno_text(errno);
  }
  // The two names swapped in one step: the target is never missing. Where the file
  // system cannot, the old folder is moved aside first.
  if (::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno_text(errno);
    std::string aside = temporary_pattern(target_, "old").string();
    std::vector<char> name(aside.begin(), aside.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) return errno_text(errno);
    // Onto the empty folder just made, so the name stays ours throughout.
    if (::rename(target_.c_str(), name.data()) != 0) {
      const int e = errno;
      ::rmdir(name.data());
      return errno_text(e);
    }
    if (::rename(folder_.c_str(), target_.c_str()) != 0) {
      const int e = errno;
      ::rename(name.data(), target_.c_str());
      return errno_text(e);
    }
    folder_ = name.data();
  }
  // folder_ now names the old frames; they go.
  abandon();
  return {};
}

}  // namespace host
