// Several processes on one virtual encoder port: each session has the card
// to itself, and each process sees what the others wrote.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "DriverFixture.h"

namespace vqtm::tmex::test {
namespace {

// Runs `work` in a child process; the child's exit status is its answer.
pid_t Spawn(const std::function<int()>& work) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(work());
  return pid;
}

int ExitStatus(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class TmexProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto encoder = install_.Encoder();
    encoder.PutBlank(onewire::ButtonKind::Ds1991);
    encoder.PreloadSubkey(0, kSecret, {});
  }

  Installation install_;
};

TEST_F(TmexProcessTest, ProcessesTakingTurnsSeeEachOthersWrites) {
  pid_t writer = Spawn([] {
    DriverSession session(1);
    session.WriteData({0x11, 0x22, 0x33});
    return session.ReadData(3) == Bytes({0x11, 0x22, 0x33}) ? 0 : 1;
  });
  ASSERT_EQ(ExitStatus(writer), 0);
  {
    DriverSession session(1);
    EXPECT_EQ(session.ReadData(3), Bytes({0x11, 0x22, 0x33}));
    session.WriteData({0x44});
  }
  pid_t reader = Spawn([] {
    DriverSession session(1);
    return session.ReadData(3) == Bytes({0x44, 0x22, 0x33}) ? 0 : 1;
  });
  EXPECT_EQ(ExitStatus(reader), 0);
}

// Each session reads a counter and writes it back raised by one. Sessions
// that overlapped would lose raises.
TEST_F(TmexProcessTest, SessionsOfConcurrentProcessesDoNotInterleave) {
  constexpr int kProcesses = 3;
  constexpr int kRaisesEach = 15;
  auto raise = [] {
    for (int i = 0; i < kRaisesEach; ++i) {
      DriverSession session(1);
      if (session.Handle() <= 0) return 1;
      uint8_t count = session.ReadData(1)[0];
      // Widens the read-change-write, so that sessions that were let in
      // together would lose raises; the count never depends on it.
      ::usleep(500);
      session.WriteData({static_cast<uint8_t>(count + 1)});
    }
    return 0;
  };
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) children.push_back(Spawn(raise));
  for (pid_t child : children) EXPECT_EQ(ExitStatus(child), 0);
  EXPECT_EQ(install_.Encoder().Inspect().value().subkeys[0].data[0], kProcesses * kRaisesEach);
}

}  // namespace
}  // namespace vqtm::tmex::test
