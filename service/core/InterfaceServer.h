// The TCP server of the service as the main window runs it: started on the
// current interface mode's port with the mode's start line, stopped with the
// stop line, each connection served by a fresh handler of the mode.
//
// The handlers of the three modes are built in: they reach the process-wide
// log, system options, record database and the mode's device, so those must
// stay from StartServer until StopServer has returned. Without the log (or,
// in door-lock mode, the options and the record database) a connection is
// closed unanswered. SetHandler replaces a mode's handler.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "service/server/InfoMemo.h"
#include "service/server/MessageHandler.h"
#include "service/server/TcpServer.h"

namespace vqtm::core {

class TInterfaceServer {
 public:
  // The memo receives the start and stop lines and is given to every handler.
  explicit TInterfaceServer(server::TInfoMemo& memo);
  // Stops the server if it still runs (without a memo line).
  ~TInterfaceServer();
  TInterfaceServer(const TInterfaceServer&) = delete;
  TInterfaceServer& operator=(const TInterfaceServer&) = delete;

  // Replaces the handler of connections in `mode`. Only before StartServer.
  void SetHandler(int32_t mode, server::THandlerFactory factory);

  // Adds the mode's start line to the memo, then listens on the mode's port
  // from the system options, or on `port` when one is given (tests, a
  // headless run). Throws when the port cannot be bound or is no TCP port;
  // the start line is in the memo all the same.
  void StartServer(std::optional<uint16_t> port = std::nullopt,
                   const std::string& bindAddress = server::kAllAddresses);

  // Stops listening, closes every connection, waits for their threads and
  // then adds the stop line to the memo.
  void StopServer();

  bool Active() const { return server_.Active(); }
  uint16_t Port() const { return server_.LocalPort(); }

 private:
  std::unique_ptr<server::TMessageHandler> MakeHandler() const;

  server::TInfoMemo& memo_;
  std::map<int32_t, server::THandlerFactory> handlers_;
  // The factory of the mode the server was started in.
  server::THandlerFactory activeHandler_;
  server::TTcpServer server_;
};

}  // namespace vqtm::core
