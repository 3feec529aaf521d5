// The headless service as a process of its own, for the fault and load tests:
// they kill it, stop it and measure it from outside, as an operator would.
//
//   reliability_service <program folder> <port file>
//
// Listens on 127.0.0.1 at a free port, which it writes to the port file once
// it serves; SIGTERM or SIGINT stop it as the closed main window does. The
// installation (VQTM_INSTALL, ODBCSYSINI, the working folder) comes from the
// environment the process was started in.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "service/core/HeadlessService.h"

namespace {

// Written beside the port file and renamed over it, so a reader never sees
// half a number.
bool PublishPort(const std::filesystem::path& portFile, uint16_t port) {
  const std::filesystem::path draft = portFile.string() + ".new";
  {
    std::ofstream out(draft, std::ios::trunc);
    out << port << '\n';
    if (!out.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(draft, portFile, error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <program folder> <port file>\n", argv[0]);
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
  if (!service->Listening() || !PublishPort(argv[2], service->Port())) return 1;

  int signal = 0;
  sigwait(&stopSignals, &signal);
  service.reset();
  return 0;
}
