// The headless service running as a child process (reliability_service),
// seen from the test that started it: its port, its memory, and the two ways
// it ends, killed or stopped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace vqtm::test {

// A guard: how long a start may take before the child counts as hung.
inline constexpr auto kServiceStartLimit = std::chrono::seconds(60);

struct TStopResult {
  bool exited = false;    // it ended within the limit
  int exitStatus = -1;    // its exit code, -1 when it died by a signal
  std::chrono::milliseconds took{0};
};

class TServiceProcess {
 public:
  // Starts the service on the files of `programDir` and waits until it
  // reports that it listens. Throws std::runtime_error when it does not come
  // up.
  explicit TServiceProcess(const std::filesystem::path& programDir);
  // Kills a child that still runs.
  ~TServiceProcess();
  TServiceProcess(const TServiceProcess&) = delete;
  TServiceProcess& operator=(const TServiceProcess&) = delete;

  uint16_t Port() const { return port_; }
  pid_t Pid() const { return pid_; }

  // Peak and current resident size in kilobytes (VmHWM, VmRSS); -1 when the
  // child is gone.
  long PeakResidentKb() const;
  long ResidentKb() const;

  // SIGKILL: the service gets no chance to finish anything.
  void Kill();
  // SIGTERM, then waits for the child to end; a child still running after
  // `limit` (a guard against a hang) is killed.
  TStopResult Stop(std::chrono::milliseconds limit);

 private:
  long StatusKb(const char* field) const;

  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

}  // namespace vqtm::test
