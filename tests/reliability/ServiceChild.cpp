// The headless service as a process of its own, for the fault and load tests:
// they kill it, stop it and measure it from outside, as an operator would.
//
//   reliability_service <program folder> <report descriptor>
//
// Listens on 127.0.0.1 at a free port and writes "listening <port>" to the
// report descriptor (a pipe from the test) once it serves; SIGTERM or SIGINT
// stop it as the closed main window does. The installation (VQTM_INSTALL,
// ODBCSYSINI, the working folder) comes from the environment the process was
// started in.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "service/core/HeadlessService.h"

namespace {

// One line in one write, which the pipe keeps whole.
bool ReportPort(int report, uint16_t port) {
  const std::string line = "listening " + std::to_string(port) + "\n";
  const bool written = ::write(report, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(report);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <program folder> <report descriptor>\n", argv[0]);
    return 2;
  }
  // Blocked before any thread exists, so only sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  vqtm::core::THeadlessSettings settings;
  settings.programDir = argv[1];
  settings.port = 0;
  settings.bindAddress = "127.0.0.1";
  auto service = std::make_unique<vqtm::core::THeadlessService>(settings);
  if (!service->Listening() || !ReportPort(std::atoi(argv[2]), service->Port())) return 1;

  int signal = 0;
  sigwait(&stopSignals, &signal);
  service.reset();
  return 0;
}
