// Exclusive use of one virtual encoder across threads and processes: an
// flock on a lock file beside the state file. The state file itself cannot
// carry the lock because every save replaces it with a new file.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

namespace vqtm::onewire {

class EncoderLock {
 public:
  // Waits up to `timeout` for the encoder of `stateFile`; nothing when it
  // stays taken or the lock file cannot be opened.
  static std::optional<EncoderLock> Acquire(const std::filesystem::path& stateFile,
                                            std::chrono::milliseconds timeout);

  EncoderLock(EncoderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  EncoderLock& operator=(EncoderLock&& other) noexcept;
  EncoderLock(const EncoderLock&) = delete;
  EncoderLock& operator=(const EncoderLock&) = delete;
  ~EncoderLock();

  static std::filesystem::path LockFileOf(const std::filesystem::path& stateFile);

 private:
  explicit EncoderLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace vqtm::onewire
