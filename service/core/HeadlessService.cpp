/*
 * Runs the service without windows. The constructor raises the open-file limit, opens the encoder
 * device's port, enters door-lock mode, makes the device the process-wide one and starts the
 * server. The destructor undoes these steps in reverse order.
 */
#include "service/core/HeadlessService.h"

#include <iostream>

#include "service/core/InterfaceModeUnit.h"
#include "service/core/OpenFileLimit.h"
#include "service/device/BaseDoorlockUnit.h"
#include "service/settings/OptionUnit.h"
#include "service/storage/DbManagerUnit.h"
#include "service/storage/LogFileUnit.h"

namespace vqtm::core {

void TMemoLines::AddLine(const std::string& line) {
  lines_.push_back(line);
  // The line is kept whether or not it is echoed, and std::endl flushes each echoed line.
  if (echo_ != nullptr) *echo_ << line << std::endl;
}

void ShowMessageOnStandardError(const std::string& message) { std::cerr << message << std::endl; }

THeadlessService::THeadlessService(const THeadlessSettings& settings)
    : memo_(settings.memoEcho),
      units_(settings.programDir, settings.showMessage),
      device_(std::make_unique<device::TVqtmexDoorlock>(*settings::Option, *storage::DbManager, *storage::LogFile)),
      server_(memo_) {
  RaiseOpenFileLimit();
  device_->OpenPort();
  InterfaceMode = kDoorlockMode;
  device::DoorlockDevice = device_.get();
  try {
    // A server that cannot start is reported through showMessage when one is set; either way
    // construction still succeeds, and the service runs without listening.
    server_.StartServer(settings.port, settings.bindAddress);
  } catch (const std::exception& error) {
    if (settings.showMessage) settings.showMessage(error.what());
  }
}

THeadlessService::~THeadlessService() {
  // The server stops first, so no request can still reach the device, whose port is closed next.
  server_.StopServer();
  device_->ClosePort();
  // Nothing may reach the device once it is gone.
  device::DoorlockDevice = nullptr;
  device_.reset();
  InterfaceMode = 0;
}

}  // namespace vqtm::core
