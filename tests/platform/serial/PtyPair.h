// A bare pseudo-terminal for the serial port tests: the test plays the far
// end on the master while the code under test opens the slave. The pair
// keeps a slave descriptor of its own, which takes no lock and reads
// nothing: through it the test sees what waits in the slave's input.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>

namespace vqtm::test {

class PtyPair {
 public:
  PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    slavePath_ = name;
    heldSlave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (heldSlave_ < 0) throw std::runtime_error("pseudo-terminal slave cannot be opened");
  }
  ~PtyPair() {
    ::close(heldSlave_);
    ::close(master_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int master() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }

  void Send(const std::string& bytes) const {
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("pty write failed");
    }
  }

  // The next `count` bytes the slave side sent, waiting for each as long as
  // the guard allows; fewer only when they never come.
  std::string Receive(std::size_t count) const {
    std::string got;
    while (got.size() < count && Readable(master_)) {
      char buffer[256];
      const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - got.size()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  // Waits until `count` bytes sent from the master wait in the slave's input
  // (its line discipline has taken them); false when they never arrive.
  bool WaitUntilSlaveHolds(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    for (;;) {
      int queued = 0;
      if (::ioctl(heldSlave_, TIOCINQ, &queued) == 0 && static_cast<std::size_t>(queued) >= count) return true;
      if (std::chrono::steady_clock::now() > deadline || !Readable(heldSlave_)) return false;
    }
  }

 private:
  // Only turns a far end that never answers into a failure.
  static constexpr std::chrono::milliseconds kGuard{60000};

  // Waits until `fd` has something to read (a poll also pushes the bytes in
  // flight into the line discipline).
  static bool Readable(int fd) {
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(kGuard.count()));
      if (ready < 0 && errno == EINTR) continue;
      return ready > 0 && (p.revents & POLLIN) != 0;
    }
  }

  int master_ = -1;
  int heldSlave_ = -1;
  std::string slavePath_;
};

}  // namespace vqtm::test
