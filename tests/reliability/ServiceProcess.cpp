/*
 * Starts the service child with posix_spawn, hands it the write end of a pipe as descriptor 3, and
 * blocks until the child writes "listening <port>" there or kServiceStartLimit passes. Kill sends
 * SIGKILL; Stop sends SIGTERM and waits up to a limit. Both reap the child and set pid_ to -1, so
 * a later Kill, a later Stop or the destructor does nothing. The memory figures come from the
 * child's /proc status file while it runs.
 */
#include "reliability/ServiceProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/ChildProcess.h"

// Handed to posix_spawn so the child starts in the test's own environment.
extern char** environ;

namespace vqtm::test {
namespace {

using Clock = std::chrono::steady_clock;

// The descriptor the child reports on: fixed, above the standard three.
constexpr int kChildReportFd = 3;

}  // namespace

TServiceProcess::TServiceProcess(const std::filesystem::path& programDir) {
  const std::string program = VQTM_RELIABILITY_SERVICE;
  const std::string folder = programDir.string();
  const std::string reportFd = std::to_string(kChildReportFd);
  // posix_spawn takes non-const char pointers; the strings above outlive the call.
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(folder.c_str()),
                  const_cast<char*>(reportFd.c_str()), nullptr};
  LinePipe report;
  // A copy above the child's target, so that the dup2 below always makes a
  // new descriptor, one without close-on-exec.
  const int source = ::fcntl(report.WriteEnd(), F_DUPFD_CLOEXEC, kChildReportFd + 1);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, source, kChildReportFd);
  // A failed copy skips the spawn and counts as a failure; posix_spawn itself returns an error
  // number, not -1.
  const int failed = source < 0 ? -1 : posix_spawn(&pid_, program.c_str(), &files, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  if (source >= 0) ::close(source);
  // The parent drops its write end, so only the child holds the pipe open and its exit ends the
  // pipe.
  report.CloseWriteEnd();
  if (failed != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + program);
  }
  const std::optional<std::string> line = report.NextLine(kServiceStartLimit);
  unsigned port = 0;
  if (!line || std::sscanf(line->c_str(), "listening %u", &port) != 1 || port == 0 || port > 65535) {
    // A throwing constructor runs no destructor, so the child is killed here.
    Kill();
    throw std::runtime_error(line ? "the service did not start listening in time"
                                  : "the service ended while starting");
  }
  port_ = static_cast<uint16_t>(port);
}

TServiceProcess::~TServiceProcess() { Kill(); }

void TServiceProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

TStopResult TServiceProcess::Stop(std::chrono::milliseconds limit) {
  TStopResult result;
  if (pid_ <= 0) return result;
  const auto start = Clock::now();
  ::kill(pid_, SIGTERM);
  const std::optional<int> status = WaitForExit(pid_, limit);
  // Measured also when the limit runs out.
  result.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  if (!status) {
    Kill();
    return result;
  }
  pid_ = -1;
  result.exited = true;
  // Death by a signal gives -1.
  result.exitStatus = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  return result;
}

long TServiceProcess::StatusKb(const char* field) const {
  if (pid_ <= 0) return -1;
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  const std::string prefix = std::string(field) + ":";
  std::string line;
  while (std::getline(status, line)) {
    // A line reads like "VmRSS:   5120 kB": atol skips the spaces after the colon and stops at "
    // kB", giving 5120.
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

long TServiceProcess::PeakResidentKb() const { return StatusKb("VmHWM"); }

long TServiceProcess::ResidentKb() const { return StatusKb("VmRSS"); }

}  // namespace vqtm::test
