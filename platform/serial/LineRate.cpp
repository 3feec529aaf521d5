/*
 * Sets and reads terminal rates through the kernel's termios2 ioctls rather than libc's speed
 * functions.
 */
#include "platform/serial/LineRate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace vqtm::serial {

bool SetLineRate(int fd, uint32_t rate) {
  struct termios2 settings {};
  if (::ioctl(fd, TCGETS2, &settings) != 0) return false;
  settings.c_cflag &= ~CBAUD;
  // BOTHER makes the kernel take c_ospeed as a plain baud number instead of a Bxxx code.
  settings.c_cflag |= BOTHER;
  settings.c_cflag &= ~(CBAUD << IBSHIFT);  // input rate follows the output rate
  settings.c_ispeed = rate;
  settings.c_ospeed = rate;
  return ::ioctl(fd, TCSETS2, &settings) == 0;
}

std::optional<uint32_t> GetLineRate(int fd) {
  struct termios2 settings {};
  if (::ioctl(fd, TCGETS2, &settings) != 0) return std::nullopt;
  return settings.c_ospeed;
}

}  // namespace vqtm::serial
