/*
 * Tests for the interface server. It takes its port and start line from the global interface mode
 * and the system options, and writes start and stop lines to a memo. Each connection is served by
 * the handler registered for the current mode. ModeScope sets those globals for one test, and its
 * destructor clears them, so no test sees another test's mode. Requests go through a loopback
 * client to the port the server reports, and each reply is expected to end with a NUL byte.
 */
#include "service/core/InterfaceServer.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <stdexcept>

#include "service/core/HeadlessService.h"
#include "service/core/InterfaceModeUnit.h"
#include "service/server/LoopbackClient.h"
#include "service/storage/LogFileUnit.h"
#include "support/TempDir.h"

namespace vqtm::core {
namespace {

using test::LoopbackClient;

// Sets the interface mode, the system options and the log for one test.
class ModeScope {
 public:
  // The log pointer is optional because only the police-mode test needs a log file.
  ModeScope(int32_t mode, settings::TSysOption* options, storage::TLogFile* log = nullptr) {
    InterfaceMode = mode;
    settings::SysOption = options;
    storage::LogFile = log;
  }
  // Resets the mode to 0 and both pointers to null, so later tests start from an unknown mode with
  // no options.
  ~ModeScope() {
    InterfaceMode = 0;
    settings::SysOption = nullptr;
    storage::LogFile = nullptr;
  }
};

class NamingHandler : public server::TMessageHandler {
 public:
  // Echoes the request after "member:" and ends it with a NUL. The tests can then tell which
  // handler answered, because a reply must end with that byte.
  void HandleMessage(server::TConnection& connection, const std::string& request) override {
    connection.Write("member:" + request + std::string(1, '\0'));
  }
};

TEST(InterfaceMode, PortAndStartLineByMode) {
  test::TempDir dir;
  settings::TSysOption options(dir / "Option.ini");
  options.DoorlockPortNo = 1001;
  options.PolicePortNo = 1002;
  options.MemberPortNo = 1003;
  EXPECT_EQ(ModePort(kDoorlockMode, options), 1001);
  EXPECT_EQ(ModePort(kPoliceMode, options), 1002);
  EXPECT_EQ(ModePort(kMemberMode, options), 1003);
  // Mode 0 matches no interface, so it has no port at all.
  EXPECT_EQ(ModePort(0, options), std::nullopt);
  EXPECT_EQ(ServerStartLine(kDoorlockMode), "门锁接口监听服务器已经启动...");
  EXPECT_EQ(ServerStartLine(kPoliceMode), "公安接口监听服务器已经启动...");
  EXPECT_EQ(ServerStartLine(kMemberMode), "会员卡接口监听服务器已经启动...");
  EXPECT_EQ(ServerStartLine(4), "");
}

// Stored ports are int32 values, and only those that fit 0..65535 are accepted. 65536, -1 and
// INT32_MIN throw std::out_of_range.
TEST(InterfaceMode, ListeningPortIsTheModesPortWhenItIsATcpPort) {
  test::TempDir dir;
  settings::TSysOption options(dir / "Option.ini");
  const struct {
    int32_t stored;
    std::optional<uint16_t> listening;  // none: refused
  } cases[] = {{8886, 8886}, {1, 1}, {0, 0}, {65535, 65535}, {65536, std::nullopt}, {-1, std::nullopt},
               {INT32_MIN, std::nullopt}};
  for (const auto& c : cases) {
    options.DoorlockPortNo = c.stored;
    if (c.listening) {
      EXPECT_EQ(ListeningPort(kDoorlockMode, options), *c.listening) << c.stored;
    } else {
      EXPECT_THROW(ListeningPort(kDoorlockMode, options), std::out_of_range) << c.stored;
    }
  }
  EXPECT_EQ(ListeningPort(0, options), 0);  // an unknown mode takes any free port
}

class InterfaceServerTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  settings::TSysOption options_{dir_ / "Option.ini"};
  TMemoLines memo_;
};

TEST_F(InterfaceServerTest, PoliceModeAnswersWithItsOwnReplyAndItsLines) {
  storage::TLogFile log(dir_ / "police.LOG");
  ModeScope scope(kPoliceMode, &options_, &log);
  TInterfaceServer server(memo_);
  server.StartServer(0, "127.0.0.1");
  // No police device: the reply carries no guest.
  EXPECT_EQ(LoopbackClient::Exchange(server.Port(), "<a/>"),
            std::string("<PoliceResponse></PoliceResponse>\0", 34));
  server.StopServer();
  EXPECT_EQ(memo_.Lines(), (std::vector<std::string>{"公安接口监听服务器已经启动...", "接口监听服务器已经停止。"}));
}

TEST_F(InterfaceServerTest, ModeWithoutHandlerClosesConnectionsUnanswered) {
  ModeScope scope(kPoliceMode, &options_);
  TInterfaceServer server(memo_);
  // An empty factory for the current mode means connections are closed and the client reads an
  // empty reply.
  server.SetHandler(kPoliceMode, {});
  server.StartServer(0, "127.0.0.1");
  EXPECT_EQ(LoopbackClient::Exchange(server.Port(), "<a/>"), "");
}

TEST_F(InterfaceServerTest, EachModeServesWithItsOwnHandler) {
  ModeScope scope(kMemberMode, &options_);
  TInterfaceServer server(memo_);
  server.SetHandler(kMemberMode, [] { return std::make_unique<NamingHandler>(); });
  // A factory that returns a null handler is registered for another mode only. Police mode is not
  // active here, so it has no effect on the member reply.
  server.SetHandler(kPoliceMode, [] { return std::unique_ptr<server::TMessageHandler>(); });
  server.StartServer(0, "127.0.0.1");
  EXPECT_EQ(LoopbackClient::Exchange(server.Port(), "<m/>"), std::string("member:<m/>\0", 12));
  EXPECT_EQ(memo_.Lines().front(), "会员卡接口监听服务器已经启动...");
}

TEST_F(InterfaceServerTest, WithoutTheServicesObjectsNoModeAnswers) {
  for (int32_t mode : {kDoorlockMode, kPoliceMode, kMemberMode}) {
    ModeScope scope(mode, &options_);
    TInterfaceServer server(memo_);
    server.StartServer(0, "127.0.0.1");
    EXPECT_EQ(LoopbackClient::Exchange(server.Port(), R"(<r type="EraseCard"/>)"), "") << mode;
  }
}

TEST_F(InterfaceServerTest, ListensOnTheModesPortFromTheSystemOptions) {
  uint16_t freePort = 0;
  {
    // Binding to port 0 lets the system pick a free port. The probe is destroyed at the end of the
    // block, so that port is free again for the server below.
    server::TTcpServer probe([] { return std::unique_ptr<server::TMessageHandler>(); });
    probe.Start(0, "127.0.0.1");
    freePort = probe.LocalPort();
  }
  options_.PolicePortNo = freePort;
  ModeScope scope(kPoliceMode, &options_);
  TInterfaceServer server(memo_);
  // nullopt makes the server take the mode's port from the system options instead of an explicit
  // one.
  server.StartServer(std::nullopt, "127.0.0.1");
  EXPECT_EQ(server.Port(), freePort);
}

TEST_F(InterfaceServerTest, PortThatIsNoTcpPortFailsAfterTheStartLine) {
  options_.DoorlockPortNo = 70000;
  ModeScope scope(kDoorlockMode, &options_);
  TInterfaceServer server(memo_);
  // The start line is written before the port check throws, so the memo holds it even though the
  // server never becomes active.
  EXPECT_THROW(server.StartServer(std::nullopt, "127.0.0.1"), std::out_of_range);
  EXPECT_FALSE(server.Active());
  EXPECT_EQ(memo_.Lines(), std::vector<std::string>{"门锁接口监听服务器已经启动..."});
  // Stopping a server that never started still writes the stop line.
  server.StopServer();
  EXPECT_EQ(memo_.Lines().back(), "接口监听服务器已经停止。");
}

}  // namespace
}  // namespace vqtm::core
