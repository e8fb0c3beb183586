// An output file written under a temporary name beside its target and renamed onto it
// only when the run has succeeded: a failed run never truncates or replaces a good file,
// and never leaves a half-written one under the real name. Every write and the close
// are checked; the first failure is kept, with its reason.
//
// A target that exists and is not a regular file (/dev/null, a FIFO, a terminal) is
// written in place: there is nothing to rename onto it. A symbolic link is followed, so
// the file it names is replaced and the link stays.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "pc/console.h"

namespace host {

class StagedFile final : public pc::OutputSink {
 public:
  explicit StagedFile(std::filesystem::path target) : target_(std::move(target)) {}
  ~StagedFile() override;  // an uncommitted file is abandoned
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates the temporary file (or opens the target in place); empty on success, else why.
  std::string open();
  // Where the bytes go now: the temporary name, or the target written in place.
  const std::filesystem::path& writing_path() const { return writing_; }
  const std::filesystem::path& target() const { return target_; }
  bool in_place() const { return in_place_; }

  // Called once, on the writing thread, at the first failed write.
  void on_failure(std::function<void()> f) { on_failure_ = std::move(f); }

  pc::SinkWrite write(std::span<const std::uint8_t> bytes) override;
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  // Hands the descriptor to a writer that writes and closes it itself (-1 if none is
  // open); commit() then only renames.
  int release_descriptor();
  // Closes the descriptor, if still ours.
  std::string close();
  // Closes the file and renames it onto the target; empty on success, else why. Any
  // earlier write failure is the answer, and the file is abandoned.
  std::string commit();
  // Closes and removes the temporary file.
  void abandon();

 private:
  void fail(const std::string& why);

  std::filesystem::path target_;    // as named
  std::filesystem::path replaced_;  // the file replaced: the target, links followed
  std::filesystem::path writing_;
  int fd_ = -1;
  int lock_fd_ = -1;  // keeps the lock when the writer closes fd_
  bool in_place_ = false;
  bool done_ = false;
  std::string error_;
  std::function<void()> on_failure_;
};

// A temporary folder beside `target`: a writer's side files (and its result before the
// rename), or a whole folder of output that replaces `target` at the end. Removed with
// what is in it unless committed.
class StagedFolder {
 public:
  // `kind` goes into the temporary's name ("work", "frames").
  StagedFolder(std::filesystem::path target, std::string kind) : target_(std::move(target)), kind_(std::move(kind)) {}
  ~StagedFolder();
  StagedFolder(const StagedFolder&) = delete;
  StagedFolder& operator=(const StagedFolder&) = delete;

  std::string open();
  const std::filesystem::path& path() const { return folder_; }
  // The target with links followed: what a commit replaces.
  const std::filesystem::path& target() const { return target_; }
  // Renames `result` (a file inside the folder) onto the target; empty on success.
  std::string commit(const std::filesystem::path& result);
  // The folder itself becomes the target, in one step where the file system can swap
  // two names, and whatever folder was there before is removed; empty on success.
  std::string commit_folder();
  // Removes the folder and what is in it.
  void abandon();

 private:
  std::filesystem::path target_;
  std::string kind_;
  std::filesystem::path folder_;
  int lock_fd_ = -1;
};

// Removes what runs that were killed left in `folder` (see above); errors are ignored:
// a temporary that cannot be removed stays as it was.
void remove_stale_temporaries(const std::filesystem::path& folder);

// The reason of a host errno, as a sentence fragment ("No space left on device").
std::string errno_text(int error_number);

}  // namespace host
