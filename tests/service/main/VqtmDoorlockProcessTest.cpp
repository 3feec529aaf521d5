// The program VqtmDoorlock as a process: started headless in a runtime folder
// of its own, it serves a card over TCP and ends on SIGTERM or SIGINT like an
// accepted close of its window: server stopped, databases and log closed,
// exit code 0.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cardlib/tmex/vqtmexdll.h"
#include "platform/ini/IniFile.h"
#include "platform/onewire/VirtualEncoder.h"
#include "service/device/ServiceInstallation.h"
#include "service/forms/PortAndFile.h"
#include "service/server/LoopbackClient.h"
#include "service/server/ServiceStores.h"
#include "support/ChildProcess.h"

extern char** environ;

namespace vqtm::test {
namespace {

const std::string kStartLine = "门锁接口监听服务器已经启动...";
const std::string kStopLine = "接口监听服务器已经停止。";

// Sets this process's soft limit on open files for the life of the object.
class ScopedOpenFileLimit {
 public:
  explicit ScopedOpenFileLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &old_);
    rlimit changed = old_;
    changed.rlim_cur = soft;
    ::setrlimit(RLIMIT_NOFILE, &changed);
  }
  ~ScopedOpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &old_); }
  ScopedOpenFileLimit(const ScopedOpenFileLimit&) = delete;
  ScopedOpenFileLimit& operator=(const ScopedOpenFileLimit&) = delete;

 private:
  rlimit old_{};
};

rlimit OpenFileLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return limit;
}

// The soft limit on open files of a running process, from its limits table.
std::optional<rlim_t> SoftOpenFileLimitOf(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(limits, line)) {
    if (line.starts_with("Max open files")) {
      std::istringstream fields(line.substr(std::string("Max open files").size()));
      std::string soft;
      fields >> soft;
      if (soft == "unlimited") return RLIM_INFINITY;
      return static_cast<rlim_t>(std::stoull(soft));
    }
  }
  return std::nullopt;
}

// An X display on the loopback address where nothing listens: its TCP port
// is held here without a listener for as long as the object lives.
class DisplayNobodyServes {
 public:
  // X display n is served on TCP port 6000 + n.
  bool Reserved() const { return port_.Port() > kFirstDisplayPort; }
  std::string Name() const { return "127.0.0.1:" + std::to_string(port_.Port() - kFirstDisplayPort); }

 private:
  static constexpr int kFirstDisplayPort = 6000;
  BoundLoopbackPort port_;
};

// The program copied into the installation's folder, which it takes for its
// own. Its standard output comes through a pipe, line by line, as it writes
// it; its standard error goes to a file.
class ProgramRun {
 public:
  // The program starts with the soft limit on open files given, if any, and
  // with DISPLAY set to `display`, if given.
  explicit ProgramRun(const std::filesystem::path& folder, std::optional<rlim_t> openFileSoftLimit = std::nullopt,
                      const std::optional<std::string>& display = std::nullopt)
      : folder_(folder) {
    std::filesystem::copy_file(VQTM_PROGRAM, folder / "VqtmDoorlock");
    const std::string program = (folder / "VqtmDoorlock").string();
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string item = *entry;
      // No display and no desktop session, as a service started by a
      // supervisor has: the program must run offscreen by itself.
      if (item.starts_with("DISPLAY=") || item.starts_with("WAYLAND_DISPLAY=") ||
          item.starts_with("QT_QPA_PLATFORM=") || item.starts_with("XDG_RUNTIME_DIR=") ||
          item.starts_with("TMPDIR=")) {
        continue;
      }
      environment.push_back(item);
    }
    // Without a session's runtime folder Qt makes one in the temporary
    // folder; this run's own, so that runs beside it do not race to make it.
    environment.push_back("TMPDIR=" + folder.string());
    if (display) environment.push_back("DISPLAY=" + *display);
    std::vector<char*> envp;
    for (std::string& item : environment) envp.push_back(item.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, stdout_.WriteEnd(), 1);
    posix_spawn_file_actions_addopen(&files, 2, Stderr().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    // The child takes this process's limits with it.
    std::optional<ScopedOpenFileLimit> limit;
    if (openFileSoftLimit) limit.emplace(*openFileSoftLimit);
    const int failed = posix_spawn(&pid_, program.c_str(), &files, nullptr, argv, envp.data());
    limit.reset();
    posix_spawn_file_actions_destroy(&files);
    stdout_.CloseWriteEnd();
    if (failed != 0) pid_ = -1;
  }
  ~ProgramRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  pid_t Pid() const { return pid_; }
  // Everything the program wrote to its standard output so far, read up to
  // its end once the program has ended.
  const std::string& Stdout() const { return stdoutText_; }
  std::filesystem::path Stderr() const { return folder_ / "stderr.txt"; }

  // True once the start line is out and the port takes connections. The
  // program starts its server right after that line, and nothing tells when
  // it listens: a refused connection means "not yet", so the test tries
  // again until one is taken (the guard only ends a wait for a server that
  // never listens).
  bool WaitUntilListening(uint16_t port) {
    if (pid_ <= 0) return false;
    for (;;) {
      const std::optional<std::string> line = stdout_.NextLine();
      if (!line) return false;  // the program ended, or the guard ran out
      stdoutText_ += *line + "\n";
      if (*line == kStartLine) break;
    }
    const auto deadline = std::chrono::steady_clock::now() + kChildWaitLimit;
    while (!LoopbackClient(port).Connected()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

  // Waits for the program to end by itself; the exit code, or -1 when it
  // died by a signal or had not ended within the limit (it is killed then).
  int WaitForItsEnd() {
    if (pid_ <= 0) return -1;
    const std::optional<int> status = WaitForExit(pid_);
    if (!status) return -1;
    pid_ = -1;
    stdoutText_ += stdout_.RestUntilEnd();
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }

  // Sends the signal and waits for the end; the exit code, or -1 when the
  // program died by a signal or did not end within the guard.
  int StopWith(int signal) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    return WaitForItsEnd();
  }

 private:
  std::filesystem::path folder_;
  LinePipe stdout_;
  std::string stdoutText_;
  pid_t pid_ = -1;
};

// An installation's folder with a blank card on the encoder.
class ProgramFolderTest : public ::testing::Test {
 protected:
  ProgramFolderTest() { encoder_.PutBlank(onewire::ButtonKind::Ds1991); }

  void WriteOptions(const std::string& dataBaseFile) {
    std::ofstream(install_.OptionIni(), std::ios::binary)
        << "[SysOption]\r\nDoorlockPortNo=" << port_ << "\r\n[DoorlockOption]\r\nDataBaseFile=" << dataBaseFile
        << "\r\nUseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n";
  }

  std::filesystem::path LogFileOfToday() const {
    for (const auto& entry : std::filesystem::directory_iterator(install_.Dir())) {
      if (std::regex_match(entry.path().filename().string(), std::regex(R"(\d{8}\.LOG)"))) return entry.path();
    }
    return {};
  }

  // The card on the encoder as the hotel system's card number: the start
  // date and the serial, both packed BCD in the card image.
  std::string CardNoOnTheEncoder() {
    if (readtm(install_.Port()) != 1) return "<no card>";
    const std::string image = FileText(install_.CardImage());
    std::string digits;
    auto bcd = [&](int at) {
      const auto b = static_cast<unsigned char>(image.at(at));
      digits += static_cast<char>('0' + (b >> 4));
      digits += static_cast<char>('0' + (b & 15));
    };
    for (int at : {10, 11, 12, 21, 22, 23}) bcd(at);
    return digits;
  }

  static std::string IssueCardRequest(const std::string& room) {
    return "<Request type=\"IssueCard\"><Id>1</Id><RegisterId>R9</RegisterId><Building>0</Building><Floor>1</Floor>"
           "<Room>" +
           room +
           "</Room><Guest>张三</Guest><CheckInDate>2031-05-06</CheckInDate><CheckInTime>07:08:09</CheckInTime>"
           "<CheckOutDate>2031-05-08</CheckOutDate><CheckOutTime>12:00:00</CheckOutTime><Copy>0</Copy></Request>";
  }

  ServiceInstallation install_{{{"101", 41}}};
  onewire::VirtualEncoder encoder_{install_.EncoderState()};
  uint16_t port_ = FreePort();
};

// The parameter is the signal that stops the program.
class VqtmDoorlockProcessTest : public ProgramFolderTest, public ::testing::WithParamInterface<int> {};

TEST_P(VqtmDoorlockProcessTest, ServesACardHeadlessAndEndsCleanlyOnTheSignal) {
  WriteOptions(install_.LockDb().string());
  ProgramRun program(install_.Dir());
  ASSERT_TRUE(program.WaitUntilListening(port_)) << FileText(program.Stderr());

  const auto reply = LoopbackClient::Exchange(port_, IssueCardRequest("101"));
  ASSERT_TRUE(reply.has_value());
  const std::string head =
      "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>发卡成功</ResultMessage>"
      "<CardNo>";
  const std::string tail = std::string("</CardNo></DoorResponse>") + '\0';
  ASSERT_TRUE(reply->starts_with(head) && reply->ends_with(tail)) << *reply;
  const std::string cardNo = reply->substr(head.size(), reply->size() - head.size() - tail.size());
  EXPECT_TRUE(std::regex_match(cardNo, std::regex("[0-9]{12}"))) << cardNo;

  EXPECT_EQ(program.StopWith(GetParam()), 0);

  // The window's lines, the stop line last: the server stopped with the window.
  EXPECT_EQ(program.Stdout(), kStartLine + "\n" + kStopLine + "\n");
  // Nothing went wrong, so there was nothing to say.
  EXPECT_EQ(FileText(program.Stderr()), "");
  const std::vector<std::string> log = ReadLogEntries(LogFileOfToday());
  ASSERT_EQ(log.size(), 6u) << FileText(LogFileOfToday());
  EXPECT_EQ(log[0], "收到消息: \r\n" + IssueCardRequest("101"));
  EXPECT_EQ(log[1], "执行操作->");
  EXPECT_EQ(log[2], "发卡成功,卡号为:" + cardNo);
  EXPECT_EQ(log[3], "新建房间01101");
  EXPECT_EQ(log[4], "房间(101)发卡成功");
  EXPECT_EQ(log[5], "完成一次操作");

  EXPECT_EQ(CardNoOnTheEncoder(), cardNo);
  EXPECT_EQ(install_.CardIds().at("101"), "42");
  EXPECT_EQ(ini::IniFile(install_.OptionIni()).ReadString("DoorlockOption", "CurrentCardNo", ""), "2");
  EXPECT_EQ(QueryRows(install_.ClientDb(), "select RegisterId, CardNo, RoomNo, GuestName from T_IssueCardRecord"),
            (Rows{{"R9", cardNo, "01101", "张三"}}));
  // Both databases were closed: nothing was left half-written, nothing stays locked.
  for (const auto& database : {install_.ClientDb(), install_.LockDb()}) {
    EXPECT_FALSE(std::filesystem::exists(database.string() + "-journal")) << database;
    EXPECT_EQ(QueryRows(database, "pragma integrity_check"), (Rows{{"ok"}})) << database;
    EXPECT_NO_THROW(QueryRows(database, "begin exclusive; commit;")) << database;
  }
}

INSTANTIATE_TEST_SUITE_P(StopSignals, VqtmDoorlockProcessTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

TEST_F(VqtmDoorlockProcessTest, AnUnreachableLockDatabaseIsReportedAndTheServiceServesAllTheSame) {
  WriteOptions((install_.Dir() / "missing.db").string());
  ProgramRun program(install_.Dir());
  ASSERT_TRUE(program.WaitUntilListening(port_)) << FileText(program.Stderr());
  EXPECT_NE(FileText(program.Stderr()).find("无法连接门锁数据库，请检查配置或检查门锁软件是否正常"), std::string::npos)
      << FileText(program.Stderr());
  const auto reply = LoopbackClient::Exchange(port_, IssueCardRequest("101"));
  ASSERT_TRUE(reply.has_value());
  EXPECT_NE(reply->find("<ResultCode>200</ResultCode>"), std::string::npos) << *reply;
  EXPECT_EQ(program.StopWith(SIGTERM), 0);
  const std::vector<std::string> log = ReadLogEntries(LogFileOfToday());
  EXPECT_NE(std::find_if(log.begin(), log.end(), [](const std::string& e) { return e.starts_with("GetCardId:"); }),
            log.end());
  EXPECT_EQ(std::find_if(log.begin(), log.end(), [&](const std::string& e) {
              return e.find(ServiceInstallation::kLockPassword) != std::string::npos;
            }),
            log.end());
}

// Silent clients may hold their connections without limit; started with a
// soft limit on open files far below their number, the program must still
// take them all and answer a new client.
TEST_F(VqtmDoorlockProcessTest, SilentConnectionsBeyondTheStartingFileLimitDoNotStarveANewClient) {
  constexpr rlim_t kStartingSoftLimit = 64;
  constexpr int kSilentConnections = 200;
  const rlimit own = OpenFileLimit();
  // This process holds the silent connections too, with room to spare.
  const rlim_t needed = kSilentConnections + 100;
  if (own.rlim_max < needed) GTEST_SKIP() << "hard limit on open files below " << needed;
  std::optional<ScopedOpenFileLimit> roomForTheClients;
  if (own.rlim_cur < needed) roomForTheClients.emplace(own.rlim_max);

  WriteOptions(install_.LockDb().string());
  ProgramRun program(install_.Dir(), kStartingSoftLimit);
  ASSERT_TRUE(program.WaitUntilListening(port_)) << FileText(program.Stderr());
  EXPECT_EQ(SoftOpenFileLimitOf(program.Pid()), own.rlim_max);

  std::vector<std::unique_ptr<LoopbackClient>> silent;
  for (int i = 0; i < kSilentConnections; ++i) {
    auto client = std::make_unique<LoopbackClient>(port_);
    const int connectError = errno;
    ASSERT_TRUE(client->Connected()) << "connection " << i << ": " << std::strerror(connectError) << "\n"
                                     << FileText(program.Stderr());
    silent.push_back(std::move(client));
  }
  // Connections are accepted in their order: the reply to this request means
  // that the program has taken every silent connection before it.
  const auto reply = LoopbackClient::Exchange(port_, IssueCardRequest("101"));
  ASSERT_TRUE(reply.has_value());
  EXPECT_NE(reply->find("<ResultCode>200</ResultCode>"), std::string::npos) << *reply;

  EXPECT_EQ(program.StopWith(SIGTERM), 0);
  for (auto& client : silent) EXPECT_EQ(client->ReceiveUntilClosed(), "");
}

// A service manager that passed DISPLAY on, or a shell whose X forwarding
// has gone: the display cannot be reached, and the program runs as it does
// without one, after saying so in one line.
TEST_F(VqtmDoorlockProcessTest, ADisplayThatCannotBeReachedIsSaidOnceAndTheServiceServesHeadless) {
  WriteOptions(install_.LockDb().string());
  DisplayNobodyServes display;
  ASSERT_TRUE(display.Reserved());
  ProgramRun program(install_.Dir(), std::nullopt, display.Name());
  ASSERT_TRUE(program.WaitUntilListening(port_)) << FileText(program.Stderr());

  const auto reply = LoopbackClient::Exchange(port_, IssueCardRequest("101"));
  ASSERT_TRUE(reply.has_value());
  EXPECT_NE(reply->find("<ResultCode>200</ResultCode>"), std::string::npos) << *reply;
  EXPECT_EQ(program.StopWith(SIGTERM), 0);

  EXPECT_EQ(program.Stdout(), kStartLine + "\n" + kStopLine + "\n");
  EXPECT_EQ(FileText(program.Stderr()),
            "VqtmDoorlock: Could not reach the display " + display.Name() + "; running without windows\n");
  EXPECT_EQ(ini::IniFile(install_.OptionIni()).ReadString("DoorlockOption", "CurrentCardNo", ""), "2");
}

struct NoWindowCase {
  const char* what;
  bool displayNamed;
};

void PrintTo(const NoWindowCase& c, std::ostream* out) { *out << c.what; }

class HeadlessPortInUseTest : public ProgramFolderTest,
                              public ::testing::WithParamInterface<NoWindowCase> {};

// A supervisor must see a run without windows that cannot listen: the
// message naming the port goes to standard error and the log, and the
// program ends in an orderly way with a failure status.
TEST_P(HeadlessPortInUseTest, APortInUseEndsTheRunWithAFailureStatusAndSaysWhichPort) {
  WriteOptions(install_.LockDb().string());
  LoopbackListener occupant(port_);
  ASSERT_TRUE(occupant.Listening());
  DisplayNobodyServes display;
  ASSERT_TRUE(display.Reserved());
  const bool named = GetParam().displayNamed;
  ProgramRun program(install_.Dir(), std::nullopt, named ? std::optional(display.Name()) : std::nullopt);

  EXPECT_EQ(program.WaitForItsEnd(), EXIT_FAILURE);

  const std::string reason = "Could not listen on 0.0.0.0:" + std::to_string(port_) + ": Address already in use";
  const std::string displayLine =
      named ? "VqtmDoorlock: Could not reach the display " + display.Name() + "; running without windows\n" : "";
  EXPECT_EQ(FileText(program.Stderr()), displayLine + "ZandrikOstrel门锁接口: " + reason + "\n");
  const std::vector<std::string> log = ReadLogEntries(LogFileOfToday());
  EXPECT_EQ(log, std::vector<std::string>{reason}) << FileText(LogFileOfToday());
  // It never started, so it says neither that it started nor that it stopped.
  EXPECT_EQ(program.Stdout(), "");
  EXPECT_EQ(QueryRows(install_.ClientDb(), "pragma integrity_check"), (Rows{{"ok"}}));
}

INSTANTIATE_TEST_SUITE_P(NoWindows, HeadlessPortInUseTest,
                         ::testing::Values(NoWindowCase{"NoDisplay", false}, NoWindowCase{"UnreachableDisplay", true}),
                         [](const ::testing::TestParamInfo<NoWindowCase>& info) { return info.param.what; });

}  // namespace
}  // namespace vqtm::test
