/*
 * Raises the soft open-file limit to the hard one, reading the kernel's per-process ceiling from
 * /proc when the hard limit is unlimited.
 */
#include "service/core/OpenFileLimit.h"

#include <sys/resource.h>

#include <fstream>

namespace vqtm::core {
namespace {

// The most descriptors the kernel gives one process.
rlim_t KernelCeiling() {
  std::ifstream ceiling("/proc/sys/fs/nr_open");
  rlim_t value = 0;
  return ceiling >> value ? value : 0;
}

}  // namespace

bool RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  rlim_t wanted = limit.rlim_max;
  if (wanted == RLIM_INFINITY) wanted = KernelCeiling();
  // A /proc file that cannot be read gives 0, which is taken as failure, not as a limit of zero.
  if (wanted == 0) return false;
  if (wanted <= limit.rlim_cur) return true;
  limit.rlim_cur = wanted;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace vqtm::core
