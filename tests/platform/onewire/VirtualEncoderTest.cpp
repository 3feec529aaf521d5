#include "platform/onewire/VirtualEncoder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <stdexcept>
#include <utility>
#include <vector>

#include "support/FileReplacements.h"
#include "support/TempDir.h"

namespace vqtm::onewire {
namespace {

using Bytes = std::vector<uint8_t>;

const Password kSecret{'2', '4', '6', '8', '1', '3', '5', '7'};

class VirtualEncoderTest : public ::testing::Test {
 protected:
  std::filesystem::path StateFile() const { return dir_ / "encoder.card"; }

  // Write SubKey or Read SubKey on subkey 0 from data offset 0.
  static void SubkeyCommand(EncoderSession& session, uint8_t command, const Password& password) {
    for (uint8_t b : Bytes{0xCC, command, 0x10, 0xEF}) session.TouchByte(b);
    for (int i = 0; i < 8; ++i) session.TouchByte(0xFF);
    for (uint8_t b : password) session.TouchByte(b);
  }

  static Bytes ReadData(EncoderSession& session, std::size_t count) {
    EXPECT_TRUE(session.ResetPulse());
    SubkeyCommand(session, 0x66, kSecret);
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(session.TouchByte(0xFF));
    return out;
  }

  static void WriteData(EncoderSession& session, const Bytes& data) {
    EXPECT_TRUE(session.ResetPulse());
    SubkeyCommand(session, 0x99, kSecret);
    for (uint8_t b : data) session.TouchByte(b);
  }

  test::TempDir dir_;
  VirtualEncoder encoder_{StateFile()};
};

TEST_F(VirtualEncoderTest, MissingStateFileIsAnEmptyEncoder) {
  EXPECT_EQ(encoder_.Load(), EncoderState{});
  auto session = EncoderSession::Open(StateFile());
  ASSERT_NE(session, nullptr);
  EXPECT_FALSE(session->HasButton());
  EXPECT_FALSE(session->ResetPulse());
  EXPECT_EQ(session->TouchByte(0xFF), 0xFF);
  EXPECT_EQ(session->TouchByte(0x33), 0x33);
}

TEST_F(VirtualEncoderTest, PutInspectAndRemove) {
  ButtonImage put = encoder_.PutBlank(ButtonKind::Ds1994);
  EXPECT_EQ(encoder_.Inspect(), put);
  ButtonImage other = encoder_.PutBlank(ButtonKind::Ds1991);
  EXPECT_EQ(encoder_.Inspect(), other);
  encoder_.Remove();
  EXPECT_FALSE(encoder_.Inspect().has_value());
}

TEST_F(VirtualEncoderTest, FaultsStayWhenTheButtonChanges) {
  EncoderFaults faults;
  faults.setupFailures = kAlways;
  encoder_.SetFaults(faults);
  encoder_.PutBlank(ButtonKind::Ds1996);
  encoder_.Remove();
  EXPECT_EQ(encoder_.Load().faults, faults);
  encoder_.ClearFaults();
  EXPECT_EQ(encoder_.Load().faults, EncoderFaults{});
}

TEST_F(VirtualEncoderTest, PreloadedSubkeyReadsBackUnderItsPassword) {
  encoder_.PutBlank(ButtonKind::Ds1991);
  encoder_.PreloadSubkey(0, kSecret, {0x01, 0x0D, 0xFF});
  auto session = EncoderSession::Open(StateFile());
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(ReadData(*session, 4), Bytes({0x01, 0x0D, 0xFF, 0x00}));
}

TEST_F(VirtualEncoderTest, PreloadNeedsADs1991AndAPlaceInTheSubkey) {
  EXPECT_THROW(encoder_.PreloadSubkey(0, kSecret, {1}), EncoderStateError);
  encoder_.PutBlank(ButtonKind::Ds1994);
  EXPECT_THROW(encoder_.PreloadSubkey(0, kSecret, {1}), EncoderStateError);
  encoder_.PutBlank(ButtonKind::Ds1991);
  EXPECT_THROW(encoder_.PreloadSubkey(4, kSecret, {1}), EncoderStateError);
  EXPECT_THROW(encoder_.PreloadSubkey(0, kSecret, Bytes(49, 1)), EncoderStateError);
}

TEST_F(VirtualEncoderTest, SessionSavesItsWritesOnceWhenItCloses) {
  encoder_.PutBlank(ButtonKind::Ds1991);
  encoder_.PreloadSubkey(0, kSecret, {});
  const EncoderState before = encoder_.Load();
  test::FileReplacements saves(StateFile());
  {
    auto session = EncoderSession::Open(StateFile());
    ASSERT_NE(session, nullptr);
    WriteData(*session, {0xDE, 0xAD});
    EXPECT_EQ(ReadData(*session, 2), Bytes({0xDE, 0xAD})) << "the session reads back what it wrote";
    WriteData(*session, {0xBE});
    EXPECT_EQ(ReadData(*session, 2), Bytes({0xBE, 0xAD}));
    EXPECT_EQ(FormatEncoderState(ReadEncoderState(StateFile())), FormatEncoderState(before))
        << "nothing reaches the file while the session runs";
    EXPECT_EQ(saves.Take(), 0);
    // The last write, without a reset after it, is kept as well.
    WriteData(*session, {0xEF});
  }
  EXPECT_EQ(saves.Take(), 1) << "one save for the whole session";
  const auto data = encoder_.Inspect().value().subkeys[0].data;
  EXPECT_EQ(data[0], 0xEF);
  EXPECT_EQ(data[1], 0xAD);
}

// Sessions that leave the button as they found it: reads only, and a write
// of the bytes that are there already.
TEST_F(VirtualEncoderTest, SessionThatChangesNothingSavesNothing) {
  encoder_.PutBlank(ButtonKind::Ds1991);
  encoder_.PreloadSubkey(0, kSecret, {0x5A, 0xA5});
  const std::vector<std::function<void(EncoderSession&)>> sessions = {
      [](EncoderSession& session) { EXPECT_EQ(ReadData(session, 2), Bytes({0x5A, 0xA5})); },
      [](EncoderSession& session) {
        WriteData(session, {0x5A, 0xA5});
        EXPECT_EQ(ReadData(session, 2), Bytes({0x5A, 0xA5}));
      },
  };
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    SCOPED_TRACE("session " + std::to_string(i));
    test::FileReplacements saves(StateFile());
    auto session = EncoderSession::Open(StateFile());
    ASSERT_NE(session, nullptr);
    sessions[i](*session);
    session->Close();
    EXPECT_EQ(saves.Take(), 0);
  }
}

TEST_F(VirtualEncoderTest, SessionKeepsOthersOutUntilItCloses) {
  auto session = EncoderSession::Open(StateFile());
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(EncoderSession::Open(StateFile(), std::chrono::milliseconds(50)), nullptr);
  auto waiting = std::async(std::launch::async, [this] { return encoder_.PutBlank(ButtonKind::Ds1996); });
  // It cannot end while the session holds the encoder; the span only gives
  // a change that was let in wrongly the time to show it.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  session->Close();
  ButtonImage put = waiting.get();
  EXPECT_EQ(encoder_.Inspect(), put);
}

TEST_F(VirtualEncoderTest, WriteTheFileRefusesIsNotReadBack) {
  encoder_.PutBlank(ButtonKind::Ds1991);
  encoder_.PreloadSubkey(0, kSecret, {0x11, 0x22});
  ASSERT_EQ(::chmod(StateFile().c_str(), 0444), 0);
  auto session = EncoderSession::Open(StateFile());
  ASSERT_NE(session, nullptr);
  WriteData(*session, {0x99, 0x88});
  EXPECT_EQ(ReadData(*session, 2), Bytes({0x11, 0x22}));
  session->Close();
  EXPECT_EQ(encoder_.Inspect().value().subkeys[0].data[0], 0x11);
}

// A child process that does `work`, which writes one byte to the report pipe
// for each step it has done, and then waits to be killed; it exits 1 when
// its work fails. Answers the child's id and the reading end of its reports.
std::pair<pid_t, int> StartChild(const std::function<bool(int report)>& work) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) throw std::runtime_error("pipe");
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    if (!work(pipeEnds[1])) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(pipeEnds[1]);
  return {child, pipeEnds[0]};
}

bool Report(int report) { return ::write(report, "s", 1) == 1; }

// Reads reports until `wanted` came or the child closed its end; answers how many came.
int ReadReports(int from, int wanted) {
  int count = 0;
  char mark = 0;
  while (count < wanted && ::read(from, &mark, 1) == 1) ++count;
  return count;
}

void KillChild(pid_t child) {
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
}

// The process dies inside a session, after writes and resets that an encoder
// saving at each reset would have put in the file already.
TEST_F(VirtualEncoderTest, ProcessKilledInASessionLeavesTheCardAsTheSessionFoundIt) {
  encoder_.PutBlank(ButtonKind::Ds1991);
  encoder_.PreloadSubkey(0, kSecret, {0x11, 0x22});
  const EncoderState before = encoder_.Load();
  const auto [child, reports] = StartChild([this](int report) {
    auto session = EncoderSession::Open(StateFile());
    if (!session) return false;
    WriteData(*session, {0x33, 0x44});
    WriteData(*session, {0x55});
    session->ResetPulse();
    // Reports while the session is still open; the child then waits in it.
    if (!Report(report)) return false;
    for (;;) ::pause();
  });
  ASSERT_EQ(ReadReports(reports, 1), 1) << "the child could not write in its session";
  KillChild(child);
  ::close(reports);

  EXPECT_EQ(FormatEncoderState(ReadEncoderState(StateFile())), FormatEncoderState(before))
      << "the state file is whole and without the session's writes";
  EXPECT_NE(EncoderSession::Open(StateFile(), std::chrono::milliseconds(0)), nullptr)
      << "the encoder is free again once its holder is gone";
}

// Kills a process that runs one writing session after another, wherever it
// has got to: the state file holds the card of the last session that ended,
// or of the one that was saving.
TEST_F(VirtualEncoderTest, ProcessKilledBetweenOrDuringSavesLeavesAWholeStateFile) {
  encoder_.PutBlank(ButtonKind::Ds1991);
  encoder_.PreloadSubkey(0, kSecret, {});
  constexpr int kBeforeKill = 20;
  constexpr int kSessions = 100000;
  const auto [child, reports] = StartChild([this](int report) {
    for (int i = 1; i <= kSessions; ++i) {
      auto session = EncoderSession::Open(StateFile());
      if (!session) return false;
      WriteData(*session, {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)});
      session->Close();
      if (!Report(report)) return false;
    }
    return true;
  });
  ASSERT_EQ(ReadReports(reports, kBeforeKill), kBeforeKill);
  KillChild(child);
  const int ended = kBeforeKill + ReadReports(reports, kSessions);
  ::close(reports);

  EncoderState after;
  ASSERT_NO_THROW(after = ReadEncoderState(StateFile()));
  ASSERT_TRUE(after.button.has_value());
  const int stored = after.button->subkeys[0].data[0] * 256 + after.button->subkeys[0].data[1];
  EXPECT_GE(stored, ended);
  EXPECT_LE(stored, ended + 1);
}

TEST_F(VirtualEncoderTest, UnreadableStateOpensNoSession) {
  std::ofstream(StateFile()) << "button ds1991\nrom nonsense\n";
  EXPECT_EQ(EncoderSession::Open(StateFile()), nullptr);
  EXPECT_THROW(encoder_.Load(), EncoderStateError);
}

TEST_F(VirtualEncoderTest, SessionAppliesTheButtonFaults) {
  encoder_.PutBlank(ButtonKind::Ds1991);
  encoder_.PreloadSubkey(0, kSecret, {});
  EncoderFaults faults;
  faults.missingPresences = 1;
  faults.badCell = CellFault{0x10, 0xFF};
  encoder_.SetFaults(faults);
  auto session = EncoderSession::Open(StateFile());
  ASSERT_NE(session, nullptr);
  EXPECT_FALSE(session->ResetPulse());
  WriteData(*session, {0x0F, 0x0F});
  EXPECT_EQ(ReadData(*session, 2), Bytes({0xF0, 0x0F}));
}

}  // namespace
}  // namespace vqtm::onewire
