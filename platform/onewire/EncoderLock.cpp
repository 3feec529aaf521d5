/*
 * Holds an exclusive flock on the lock file beside a state file. Acquire polls a non-blocking lock
 * every 5 ms until the timeout. The owning object releases the lock by closing its descriptor on
 * destruction or move assignment.
 */
#include "platform/onewire/EncoderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace vqtm::onewire {

namespace {
constexpr std::chrono::milliseconds kPollInterval{5};
}  // namespace

std::filesystem::path EncoderLock::LockFileOf(const std::filesystem::path& stateFile) {
  std::filesystem::path lock = stateFile;
  // "card.state" becomes "card.state.lock".
  lock += ".lock";
  return lock;
}

std::optional<EncoderLock> EncoderLock::Acquire(const std::filesystem::path& stateFile,
                                                std::chrono::milliseconds timeout) {
  int fd = ::open(LockFileOf(stateFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Any other error ends the wait at once; a zero timeout gets a single try.
    bool busy = errno == EWOULDBLOCK || errno == EINTR;
    if (!busy || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return std::nullopt;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return EncoderLock(fd);
}

EncoderLock& EncoderLock::operator=(EncoderLock&& other) noexcept {
  if (this != &other) {
    // The lock already held is released before taking over the other one.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

EncoderLock::~EncoderLock() {
  // Closing the only descriptor of the open file releases the flock.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vqtm::onewire
