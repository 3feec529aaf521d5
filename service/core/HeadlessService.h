// The whole door-lock service without windows: the process-wide objects in
// their start-up order, the card-encoder device, door-lock mode and the TCP
// server, and on destruction everything undone in the reverse order. The
// tests run the service this way; the windowed program does the same steps
// around its main window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service/core/InterfaceServer.h"
#include "service/core/ServiceUnits.h"
#include "service/device/vqtmex.h"
#include "service/server/InfoMemo.h"

namespace vqtm::core {

// A memo that keeps its lines, for a run without the main window.
class TMemoLines final : public server::TInfoMemo {
 public:
  // Each line is also written to `echo` when one is given.
  explicit TMemoLines(std::ostream* echo = nullptr) : echo_(echo) {}
  void AddLine(const std::string& line) override;
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::ostream* echo_;
  std::vector<std::string> lines_;
};

// Writes the message to standard error: nobody could answer a message box.
void ShowMessageOnStandardError(const std::string& message);

struct THeadlessSettings {
  // Where "Option.ini", the log and "Client.db" are: the program's folder.
  std::filesystem::path programDir;
  // The port to listen on instead of the one in the system options.
  std::optional<uint16_t> port;
  std::string bindAddress = server::kAllAddresses;
  TMessageBox showMessage = ShowMessageOnStandardError;
  // Where the memo's lines are echoed (none by default).
  std::ostream* memoEcho = nullptr;
};

class THeadlessService {
 public:
  // Starts the service, with the soft limit on open files raised as the
  // program raises it. A port that cannot be bound is shown as a message and
  // the service runs on without listening, as the windowed program does.
  explicit THeadlessService(const THeadlessSettings& settings);
  // Stops the server (waiting for every request in progress), closes and
  // frees the device, then frees the service's objects.
  ~THeadlessService();
  THeadlessService(const THeadlessService&) = delete;
  THeadlessService& operator=(const THeadlessService&) = delete;

  bool Listening() const { return server_.Active(); }
  uint16_t Port() const { return server_.Port(); }
  const std::vector<std::string>& MemoLines() const { return memo_.Lines(); }

 private:
  TMemoLines memo_;
  TServiceUnits units_;
  std::unique_ptr<device::TVqtmexDoorlock> device_;
  TInterfaceServer server_;
};

}  // namespace vqtm::core
