#include "host/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// A short temporary name: the target's may already be as long as a name can be.
fs::path temporary_pattern(const fs::path& target, const char* kind) {
  return folder_of(target) / (std::string(".molk20-") + kind + "-XXXXXX");
}

}  // namespace

std::string errno_text(int error_number) { return std::strerror(error_number); }

StagedFile::~StagedFile() {
  if (!done_) abandon();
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
  std::string pattern = temporary_pattern(replaced_, "out").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) return folder_of(replaced_).string() + ": " + errno_text(errno);
  // mkostemp makes it 0600; an output is the user's file like any other.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
  writing_ = name.data();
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

StagedFolder::~StagedFolder() {
  if (folder_.empty()) return;
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

std::string StagedFolder::open() {
  std::error_code ec;
  if (fs::is_symlink(target_, ec)) {
    const fs::path real = fs::weakly_canonical(target_, ec);
    if (!ec) target_ = real;
  }
  std::string pattern = temporary_pattern(target_, "work").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) return folder_of(target_).string() + ": " + errno_text(errno);
  folder_ = name.data();
  return {};
}

std::string StagedFolder::commit(const fs::path& result) {
  std::error_code ec;
  fs::rename(result, target_, ec);
  return ec ? ec.message() : std::string();
}

}  // namespace host
