// A request handler of one interface mode behind a real TCP server on
// 127.0.0.1, with a log file and a memo of its own: the fixture of the police
// and member-card handler tests. Requests go over a loopback socket with their
// NUL, and the reply is everything the server sends before it closes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "service/server/InfoMemo.h"
#include "service/server/LoopbackClient.h"
#include "service/server/MessageHandler.h"
#include "service/server/ServiceStores.h"
#include "service/server/TcpServer.h"
#include "service/storage/LogFileUnit.h"
#include "support/TempDir.h"

namespace vqtm::test {

// A memo that keeps what it is given; the mode handlers must leave it empty.
class RecordingMemo final : public server::TInfoMemo {
 public:
  void AddLine(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

inline std::string WithNul(const std::string& text) { return text + std::string(1, '\0'); }

class ModeServerTest : public ::testing::Test {
 protected:
  // Starts the server with a fresh handler from `factory` for every connection.
  void Serve(server::THandlerFactory factory) {
    server_ = std::make_unique<server::TTcpServer>(std::move(factory));
    server_->Start(0, "127.0.0.1");
    ASSERT_TRUE(server_->Active());
  }

  // The bytes the server sent before closing ("" when it closed without a reply).
  std::string Exchange(const std::string& request) {
    const std::optional<std::string> reply = LoopbackClient::Exchange(server_->LocalPort(), request);
    EXPECT_TRUE(reply.has_value()) << "no connection or no close within the limit";
    return reply.value_or("<nothing>");
  }

  // Stops the server, and so waits for its connection threads, before the
  // devices of the derived fixtures are destroyed.
  void TearDown() override { server_.reset(); }

  std::vector<std::string> Log() { return ReadLogEntries(logFile_); }

  // The log file's bytes as they are on disk (code page 936).
  std::string RawLog() {
    std::ifstream in(logFile_, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  TempDir dir_;
  std::filesystem::path logFile_ = dir_ / "20240305.LOG";
  storage::TLogFile log_{logFile_};
  RecordingMemo memo_;
  // Last, so that it stops before anything its handlers use goes away.
  std::unique_ptr<server::TTcpServer> server_;
};

}  // namespace vqtm::test
