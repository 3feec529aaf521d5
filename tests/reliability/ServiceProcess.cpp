#include "reliability/ServiceProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

extern char** environ;

namespace vqtm::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(5);

}  // namespace

TServiceProcess::TServiceProcess(const std::filesystem::path& programDir) {
  const std::filesystem::path portFile = scratch_ / "port";
  const std::string program = VQTM_RELIABILITY_SERVICE;
  const std::string folder = programDir.string();
  const std::string portPath = portFile.string();
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(folder.c_str()),
                  const_cast<char*>(portPath.c_str()), nullptr};
  if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + program);
  }
  const auto deadline = Clock::now() + kServiceStartLimit;
  while (Clock::now() < deadline) {
    int status = 0;
    if (Reap(false, &status)) throw std::runtime_error("the service ended while starting");
    std::ifstream in(portFile);
    unsigned port = 0;
    if (in >> port && port != 0) {
      port_ = static_cast<uint16_t>(port);
      return;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  Kill();
  throw std::runtime_error("the service did not start listening in time");
}

TServiceProcess::~TServiceProcess() { Kill(); }

bool TServiceProcess::Reap(bool wait, int* status) {
  if (pid_ <= 0) return true;
  const pid_t done = ::waitpid(pid_, status, wait ? 0 : WNOHANG);
  if (done == pid_ || done < 0) {
    pid_ = -1;
    return true;
  }
  return false;
}

void TServiceProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  Reap(true, &status);
}

TStopResult TServiceProcess::Stop(std::chrono::milliseconds limit) {
  TStopResult result;
  if (pid_ <= 0) return result;
  const auto start = Clock::now();
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (!Reap(false, &status)) {
    if (Clock::now() - start > limit) {
      result.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      Kill();
      return result;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  result.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  result.exited = true;
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

long TServiceProcess::StatusKb(const char* field) const {
  if (pid_ <= 0) return -1;
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  const std::string prefix = std::string(field) + ":";
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

long TServiceProcess::PeakResidentKb() const { return StatusKb("VmHWM"); }

long TServiceProcess::ResidentKb() const { return StatusKb("VmRSS"); }

}  // namespace vqtm::test
