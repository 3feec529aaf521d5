/*
 * Gives a Linux terminal device the behaviour of a Windows serial port. Open takes the device
 * exclusively and puts it in raw mode, and the line settings are mapped between termios flags and
 * LineSettings. Write and Read loop over a non-blocking descriptor and wait with poll against
 * deadlines built from the Windows-style fields in timeouts_. fd_ is -1 whenever no port is open.
 */
#include "platform/serial/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "platform/serial/ComPortMap.h"
#include "platform/serial/LineRate.h"

namespace vqtm::serial {
namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// Milliseconds left until `deadline`, rounded up so that a wait never ends
// early; 0 once it has passed.
int MillisLeft(Clock::time_point deadline) {
  auto left = std::chrono::ceil<Millis>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  // poll takes an int, so longer waits are capped at its largest value.
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

// A whole-call limit from the Windows multiplier and constant; nothing when
// both are 0 (no limit).
std::optional<Clock::time_point> TotalDeadline(uint32_t multiplier, uint32_t constant,
                                               std::size_t count) {
  if (multiplier == 0 && constant == 0) return std::nullopt;
  // 64-bit arithmetic keeps the product from overflowing: multiplier 2, constant 50 and 10 bytes
  // give a deadline 70 ms from now.
  uint64_t total = static_cast<uint64_t>(multiplier) * count + constant;
  return Clock::now() + Millis(total);
}

// Waits until `fd` is ready for `events` or `deadline` (none: no limit) has
// passed. False on time-out, hang-up or error.
bool WaitReady(int fd, short events, std::optional<Clock::time_point> deadline) {
  for (;;) {
    // -1 asks poll to wait without limit; after EINTR the loop recomputes what is left of the
    // deadline.
    int wait = deadline ? MillisLeft(*deadline) : -1;
    if (deadline && wait == 0) return false;
    pollfd p{fd, events, 0};
    int ready = ::poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // A hang-up or error reported alone in revents counts as not ready.
    return (p.revents & events) != 0;
  }
}

std::optional<Clock::time_point> Earlier(std::optional<Clock::time_point> a,
                                         std::optional<Clock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return *a < *b ? a : b;
}

tcflag_t CharacterSizeFlag(int dataBits) {
  switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

int DataBitsOf(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
  }
}

}  // namespace

SerialPort::~SerialPort() { Close(); }

// The source is left with fd_ -1, so its destructor closes nothing.
SerialPort::SerialPort(SerialPort&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      exclusiveSet_(std::exchange(other.exclusiveSet_, false)),
      timeouts_(other.timeouts_) {}

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    exclusiveSet_ = std::exchange(other.exclusiveSet_, false);
    timeouts_ = other.timeouts_;
  }
  return *this;
}

bool SerialPort::Open(const std::filesystem::path& device) {
  Close();
  // O_NONBLOCK lets Read and Write do their own timed waits through poll; O_NOCTTY keeps the
  // device from becoming the controlling terminal.
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // flock keeps out every other user, root included, which TIOCEXCL alone
  // does not; TIOCEXCL also keeps out programs that never take the lock.
  if (!::isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  // A failed TIOCEXCL does not fail Open; exclusiveSet_ records it so that Close clears only a
  // flag this object set.
  exclusiveSet_ = ::ioctl(fd, TIOCEXCL) == 0;
  // A Windows port has no line discipline: no echo, no line editing, no
  // character translation, and it starts with empty buffers.
  termios raw{};
  if (::tcgetattr(fd, &raw) != 0) {
    if (exclusiveSet_) ::ioctl(fd, TIOCNXCL);
    exclusiveSet_ = false;
    ::close(fd);
    return false;
  }
  ::cfmakeraw(&raw);
  // CLOCAL ignores the modem control lines and CREAD enables the receiver, both of which cfmakeraw
  // leaves as they were.
  raw.c_cflag |= CLOCAL | CREAD;
  ::tcsetattr(fd, TCSANOW, &raw);
  ::tcflush(fd, TCIOFLUSH);
  fd_ = fd;
  return true;
}

bool SerialPort::OpenByName(const std::string& portName) {
  auto device = DeviceForPort(portName);
  if (!device) {
    // An unknown name still closes any port already open, as Open itself does first.
    Close();
    return false;
  }
  return Open(*device);
}

void SerialPort::Close() {
  if (fd_ < 0) return;
  // The exclusive flag belongs to the terminal, not to this descriptor.
  if (exclusiveSet_) ::ioctl(fd_, TIOCNXCL);
  exclusiveSet_ = false;
  ::close(fd_);
  fd_ = -1;
}

std::optional<LineSettings> SerialPort::ReadLineSettings() const {
  termios current{};
  if (fd_ < 0 || ::tcgetattr(fd_, &current) != 0) return std::nullopt;
  // The rate comes from termios2, so rates without a Bxxx constant read back as plain numbers.
  auto rate = GetLineRate(fd_);
  if (!rate) return std::nullopt;
  LineSettings settings;
  settings.baudRate = *rate;
  settings.dataBits = DataBitsOf(current.c_cflag);
  settings.parity = (current.c_cflag & PARENB) == 0   ? Parity::None
                    : (current.c_cflag & PARODD) != 0 ? Parity::Odd
                                                      : Parity::Even;
  settings.stopBits = (current.c_cflag & CSTOPB) != 0 ? 2 : 1;
  int lines = 0;
  settings.dtr = ::ioctl(fd_, TIOCMGET, &lines) == 0 && (lines & TIOCM_DTR) != 0;
  return settings;
}

bool SerialPort::WriteLineSettings(const LineSettings& settings) {
  if (fd_ < 0 || settings.dataBits < 5 || settings.dataBits > 8) return false;
  if (settings.stopBits != 1 && settings.stopBits != 2) return false;
  termios current{};
  if (::tcgetattr(fd_, &current) != 0) return false;
  current.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
  current.c_cflag |= CharacterSizeFlag(settings.dataBits);
  if (settings.parity != Parity::None) current.c_cflag |= PARENB;
  if (settings.parity == Parity::Odd) current.c_cflag |= PARODD;
  if (settings.stopBits == 2) current.c_cflag |= CSTOPB;
  // The framing flags are applied before the rate; if setting the rate fails, the new framing
  // stays in effect.
  if (::tcsetattr(fd_, TCSANOW, &current) != 0) return false;
  if (!SetLineRate(fd_, settings.baudRate)) return false;
  int dtr = TIOCM_DTR;
  ::ioctl(fd_, settings.dtr ? TIOCMBIS : TIOCMBIC, &dtr);
  return true;
}

std::size_t SerialPort::Write(const uint8_t* data, std::size_t count) {
  if (fd_ < 0) return 0;
  // Without write timeouts the deadline is absent, and the call waits until every byte is written
  // or a write fails.
  auto deadline = TotalDeadline(timeouts_.writeTotalTimeoutMultiplier,
                                timeouts_.writeTotalTimeoutConstant, count);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_, data + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) break;
    // A zero-byte write or EAGAIN waits for room; a time-out returns the count written so far.
    if (!WaitReady(fd_, POLLOUT, deadline)) break;
  }
  return done;
}

std::size_t SerialPort::Read(uint8_t* data, std::size_t count) {
  if (fd_ < 0) return 0;
  const CommTimeouts& t = timeouts_;
  // As on Windows, an interval of kMaxDword with both total values 0 returns whatever is already
  // buffered without waiting.
  const bool returnAtOnce = t.readIntervalTimeout == kMaxDword &&
                            t.readTotalTimeoutMultiplier == 0 && t.readTotalTimeoutConstant == 0;
  const bool intervalUsed = t.readIntervalTimeout != 0 && t.readIntervalTimeout != kMaxDword;
  // With every field 0 there is no deadline at all, and the call waits until count bytes arrive.
  auto total = TotalDeadline(t.readTotalTimeoutMultiplier, t.readTotalTimeoutConstant, count);
  std::optional<Clock::time_point> intervalDeadline;
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::read(fd_, data + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      // The interval timer starts only once a byte has arrived and restarts with each read; with
      // 20 ms, a 20 ms gap after any byte ends the call.
      if (intervalUsed) intervalDeadline = Clock::now() + Millis(t.readIntervalTimeout);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // n == 0 is end of file, which ends the read at once.
    if (n == 0 || errno != EAGAIN || returnAtOnce) break;
    if (!WaitReady(fd_, POLLIN, Earlier(total, intervalDeadline))) break;
  }
  return done;
}

}  // namespace vqtm::serial
