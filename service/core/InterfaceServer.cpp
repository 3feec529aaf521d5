/*
 * Runs the TCP server for the current interface mode. The constructor registers one handler
 * factory per built-in mode, and StartServer copies the current mode's factory into activeHandler_
 * before listening. The TCP server then calls MakeHandler for each connection, which asks that
 * copy for a handler. The factories read the process-wide log, options, record manager and device
 * pointers when a connection arrives, not when they are registered.
 */
#include "service/core/InterfaceServer.h"

#include "service/core/InterfaceModeUnit.h"
#include "service/device/BaseDoorlockUnit.h"
#include "service/device/BaseMemberUnit.h"
#include "service/device/BasePoliceUnit.h"
#include "service/server/DoorlockMessageHandlerUnit.h"
#include "service/server/MemberMessageHandlerUnit.h"
#include "service/server/PoliceMessageHandlerUnit.h"
#include "service/settings/SysOptionUnit.h"
#include "service/storage/DoorlockRecordManagerUnit.h"
#include "service/storage/LogFileUnit.h"

namespace vqtm::core {

TInterfaceServer::TInterfaceServer(server::TInfoMemo& memo)
    : memo_(memo), server_([this] { return MakeHandler(); }) {
  handlers_[kDoorlockMode] = [this]() -> std::unique_ptr<server::TMessageHandler> {
    // Without the service's objects there is nobody to log or keep a request.
    if (storage::LogFile == nullptr || settings::SysOption == nullptr || storage::RecordManager == nullptr) {
      return nullptr;
    }
    return std::make_unique<server::TDoorlockMessageHandler>(
        &memo_, server::TDoorlockServices{*storage::LogFile, *settings::SysOption, *storage::RecordManager,
                                          device::DoorlockDevice});
  };
  handlers_[kPoliceMode] = [this]() -> std::unique_ptr<server::TMessageHandler> {
    // Police and member handlers need only the log; the device pointer is passed on as it stands,
    // empty or not.
    if (storage::LogFile == nullptr) return nullptr;
    return std::make_unique<server::TPoliceMessageHandler>(
        &memo_, server::TPoliceServices{*storage::LogFile, device::PoliceDevice});
  };
  handlers_[kMemberMode] = [this]() -> std::unique_ptr<server::TMessageHandler> {
    if (storage::LogFile == nullptr) return nullptr;
    return std::make_unique<server::TMemberMessageHandler>(
        &memo_, server::TMemberServices{*storage::LogFile, device::MemberDevice});
  };
}

TInterfaceServer::~TInterfaceServer() { server_.Stop(); }

void TInterfaceServer::SetHandler(int32_t mode, server::THandlerFactory factory) {
  handlers_[mode] = std::move(factory);
}

void TInterfaceServer::StartServer(std::optional<uint16_t> port, const std::string& bindAddress) {
  // The mode is read once here, so changing InterfaceMode while the server runs changes neither
  // its port nor its handler.
  const int32_t mode = InterfaceMode;
  const std::string startLine = ServerStartLine(mode);
  if (!startLine.empty()) memo_.AddLine(startLine);
  // A given port wins over the options. ListeningPort may throw here, after the start line is in
  // the memo and before activeHandler_ changes.
  if (!port) port = ListeningPort(mode, *settings::SysOption);
  const auto handler = handlers_.find(mode);
  // Copying the factory keeps a later SetHandler from reaching a running server. An unknown mode
  // leaves an empty factory, so no connection gets a handler.
  activeHandler_ = handler != handlers_.end() ? handler->second : server::THandlerFactory();
  server_.Start(*port, bindAddress);
}

void TInterfaceServer::StopServer() {
  server_.Stop();
  memo_.AddLine(kServerStopLine);
}

std::unique_ptr<server::TMessageHandler> TInterfaceServer::MakeHandler() const {
  // Null when no factory was chosen, or when the factory finds a service object missing.
  return activeHandler_ ? activeHandler_() : nullptr;
}

}  // namespace vqtm::core
