/*
 * Tests SerialPort against a PtyPair, with the test playing the far end on the master. It checks
 * that Open fails on a missing path and on a file that is no terminal, that a port is held
 * exclusively (also across a move), that raw mode passes every byte through, and that line
 * settings reach the device and read back. Time-outs are given as five fields: read interval, read
 * total multiplier, read total constant, write total multiplier and write total constant. The
 * timing tests give each of these its effect, and the guard turns a read that never returns into a
 * failure.
 */
#include "platform/serial/SerialPort.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/files/FileAccess.h"
#include "platform/serial/LineRate.h"
#include "support/TempDir.h"
#include "PtyPair.h"

namespace vqtm::serial {
namespace {

using test::PtyPair;
using test::ScopedEnv;
using test::TempDir;
using Clock = std::chrono::steady_clock;

// Only turns a read that never ends into a failure.
constexpr uint32_t kGuardMs = 60000;

// Uses the steady clock, so a change of the wall clock during a test cannot shorten or lengthen
// the measured wait.
long MillisSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// count must not exceed bytes.size().
std::string AsText(const std::vector<uint8_t>& bytes, std::size_t count) {
  return std::string(bytes.begin(), bytes.begin() + static_cast<long>(count));
}

TEST(SerialPortOpen, FailsOnMissingDeviceAndOnFilesThatAreNoTerminal) {
  TempDir dir;
  files::WriteWholeFile(dir / "plain", "x");
  SerialPort port;
  EXPECT_FALSE(port.Open(dir / "absent"));
  // Opening must not create the path, as opening with O_CREAT would.
  EXPECT_FALSE(std::filesystem::exists(dir / "absent"));  // never created
  EXPECT_FALSE(port.Open(dir / "plain"));
  EXPECT_FALSE(port.IsOpen());
}

// The second Open fails only because the first port holds the device; after Close the same path
// opens again.
TEST(SerialPortOpen, IsExclusiveUntilClosed) {
  PtyPair pty;
  SerialPort first;
  ASSERT_TRUE(first.Open(pty.slavePath()));
  SerialPort second;
  EXPECT_FALSE(second.Open(pty.slavePath()));
  first.Close();
  EXPECT_FALSE(first.IsOpen());
  EXPECT_TRUE(second.Open(pty.slavePath()));
}

// The original is destroyed at the closing brace, so the claim survives only if the move
// assignment hands the descriptor over and leaves nothing for the destructor to release.
TEST(SerialPortOpen, MovedPortKeepsItsClaim) {
  PtyPair pty;
  SerialPort moved;
  {
    SerialPort original;
    ASSERT_TRUE(original.Open(pty.slavePath()));
    moved = std::move(original);
  }
  EXPECT_TRUE(moved.IsOpen());
  SerialPort other;
  EXPECT_FALSE(other.Open(pty.slavePath()));
}

TEST(SerialPortOpen, ByNameGoesThroughThePortMap) {
  PtyPair pty;
  TempDir dir;
  files::WriteWholeFile(dir / "Install.ini", "[Ports]\nCOM3=" + pty.slavePath() + "\n");
  ScopedEnv install("VQTM_INSTALL", (dir / "Install.ini").string());
  SerialPort port;
  ASSERT_TRUE(port.OpenByName("COM3"));
  uint8_t byte = 0x5A;
  EXPECT_EQ(port.Write(&byte, 1), 1u);
  EXPECT_EQ(pty.Receive(1), "\x5A");
  EXPECT_FALSE(SerialPort().OpenByName("COM12"));
}

TEST(SerialPortRaw, BytesPassUnchangedAndNothingIsEchoed) {
  PtyPair pty;
  SerialPort port;
  ASSERT_TRUE(port.Open(pty.slavePath()));
  // A read total constant of kGuardMs lets the read wait for all 8 bytes; only a read that never
  // ends is cut off by it.
  port.SetTimeouts({0, 0, kGuardMs, 0, 0});
  // These bytes are ones a terminal in cooked mode would translate, act on or swallow; the length
  // 8 is given because the text holds a NUL.
  const std::string control("\r\n\x03\x11\x13\x7f\x00\xff", 8);
  pty.Send(control);
  std::vector<uint8_t> got(control.size());
  ASSERT_EQ(port.Read(got.data(), got.size()), control.size());
  EXPECT_EQ(AsText(got, control.size()), control);
  const uint8_t lineEnd[] = {'\n', 0x00};
  // With output processing on, the LF would go out as CR LF and the NUL could be changed, so the
  // two bytes received show raw output.
  port.Write(lineEnd, 2);
  // An echo of the bytes read would come first; a CR would come before the LF.
  EXPECT_EQ(pty.Receive(2), std::string("\n\0", 2));
}

// Bytes queued at the slave before a port opens must not reach that port's first Read.
TEST(SerialPortRaw, StaleInputIsDroppedOnOpen) {
  PtyPair pty;
  {
    SerialPort port;
    ASSERT_TRUE(port.Open(pty.slavePath()));
    pty.Send("old");
    // Waits until the three bytes sit in the slave's input while the first port is still open, so
    // they are stale input by the time of the second Open and not late arrivals.
    ASSERT_TRUE(pty.WaitUntilSlaveHolds(3));
  }
  SerialPort port;
  ASSERT_TRUE(port.Open(pty.slavePath()));
  // An interval of kMaxDword with zero totals returns at once with what has come (see
  // IntervalWithoutTotalsReturnsAtOnceWithWhatHasCome), so a result of 0 means the input was
  // emptied.
  port.SetTimeouts({kMaxDword, 0, 0, 0, 0});
  uint8_t byte = 0;
  EXPECT_EQ(port.Read(&byte, 1), 0u);
}

struct LineCase {
  LineSettings settings;
  tcflag_t size;
  tcflag_t parityFlags;
  bool twoStopBits;
};

class SerialPortLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(SerialPortLine, SettingsReachTheDeviceAndReadBack) {
  const LineCase& c = GetParam();
  PtyPair pty;
  SerialPort port;
  ASSERT_TRUE(port.Open(pty.slavePath()));
  ASSERT_TRUE(port.WriteLineSettings(c.settings));
  // The far end sees what the port was set to.
  EXPECT_EQ(GetLineRate(pty.master()), c.settings.baudRate);
  termios seen{};
  ASSERT_EQ(::tcgetattr(pty.master(), &seen), 0);
  EXPECT_EQ(seen.c_cflag & CSIZE, c.size);
  EXPECT_EQ(seen.c_cflag & (PARENB | PARODD), c.parityFlags);
  EXPECT_EQ((seen.c_cflag & CSTOPB) != 0, c.twoStopBits);

  auto back = port.ReadLineSettings();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->baudRate, c.settings.baudRate);
  EXPECT_EQ(back->dataBits, c.settings.dataBits);
  EXPECT_EQ(back->parity, c.settings.parity);
  EXPECT_EQ(back->stopBits, c.settings.stopBits);
}

// A pseudo-terminal keeps 8 data bits and no parity whatever it is told, so
// only the rate and the stop bits can be seen from the far end.
INSTANTIATE_TEST_SUITE_P(
    Settings, SerialPortLine,
    ::testing::Values(LineCase{{10473, 8, Parity::None, 1, true}, CS8, 0, false},
                      LineCase{{115200, 8, Parity::None, 1, true}, CS8, 0, false},
                      LineCase{{9600, 8, Parity::None, 2, false}, CS8, 0, true},
                      LineCase{{250000, 8, Parity::None, 1, false}, CS8, 0, false}));

// 9 data bits and 3 stop bits are refused, and the refused calls leave the earlier 9600 setting in
// place.
TEST(SerialPortLine, RefusesFramingThatDoesNotExist) {
  PtyPair pty;
  SerialPort port;
  ASSERT_TRUE(port.Open(pty.slavePath()));
  ASSERT_TRUE(port.WriteLineSettings({9600, 8, Parity::None, 1, false}));
  EXPECT_FALSE(port.WriteLineSettings({19200, 9, Parity::None, 1, false}));
  EXPECT_FALSE(port.WriteLineSettings({19200, 8, Parity::None, 3, false}));
  EXPECT_EQ(port.ReadLineSettings()->baudRate, 9600u);
}

// A default-constructed port has never been opened; every call must fail or move 0 bytes, not
// crash.
TEST(SerialPortClosed, MovesNothing) {
  SerialPort port;
  uint8_t byte = 1;
  EXPECT_EQ(port.Write(&byte, 1), 0u);
  EXPECT_EQ(port.Read(&byte, 1), 0u);
  EXPECT_FALSE(port.ReadLineSettings());
  EXPECT_FALSE(port.WriteLineSettings(LineSettings{}));
}

class SerialPortTimeouts : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp stops the test before its body runs, so no body works on a closed
  // port.
  void SetUp() override { ASSERT_TRUE(port_.Open(pty_.slavePath())); }
  PtyPair pty_;
  SerialPort port_;
};

TEST_F(SerialPortTimeouts, OneByteReadGivesUpAfterTheTotalConstant) {
  // No byte is ever sent, so Read can only end on the 1000 ms read total constant; the upper bound
  // tells that wait apart from one that never ended.
  port_.SetTimeouts({kMaxDword, 0, 1000, 1000, 0});
  uint8_t byte = 0;
  auto start = Clock::now();
  EXPECT_EQ(port_.Read(&byte, 1), 0u);
  long waited = MillisSince(start);
  EXPECT_GE(waited, 1000);
  EXPECT_LT(waited, kGuardMs) << "the read did not give up";
}

// A total time-out beyond the guard: a read that does not end on the byte
// shows as one that waited longer than the guard.
TEST_F(SerialPortTimeouts, ReadReturnsWhenTheByteComes) {
  // The total constant is 2 * kGuardMs = 120000 ms, so a read that returns under kGuardMs can only
  // have ended on the byte.
  port_.SetTimeouts({kMaxDword, 0, 2 * kGuardMs, 1000, 0});
  // The byte may be sent before or during Read; in either case it must end the read.
  std::thread sender([this] { pty_.Send("\x42"); });
  uint8_t byte = 0;
  auto start = Clock::now();
  EXPECT_EQ(port_.Read(&byte, 1), 1u);
  long waited = MillisSince(start);
  sender.join();
  EXPECT_EQ(byte, 0x42);
  EXPECT_LT(waited, kGuardMs) << "the read waited for its time-out";
}

TEST_F(SerialPortTimeouts, TotalGrowsWithTheByteCount) {
  // The read total is 3 bytes × 100 ms + 50 ms = 350 ms, and nothing is sent, so Read returns 0
  // after at least that long.
  port_.SetTimeouts({0, 100, 50, 0, 0});
  std::vector<uint8_t> bytes(3);
  auto start = Clock::now();
  EXPECT_EQ(port_.Read(bytes.data(), 3), 0u);
  EXPECT_GE(MillisSince(start), 350);
}

TEST_F(SerialPortTimeouts, IntervalWithoutTotalsReturnsAtOnceWithWhatHasCome) {
  pty_.Send("ab");
  // Waiting until both bytes sit in the slave's input makes the first Read see both of them, not a
  // partial arrival.
  ASSERT_TRUE(pty_.WaitUntilSlaveHolds(2));
  port_.SetTimeouts({kMaxDword, 0, 0, 0, 0});
  std::vector<uint8_t> bytes(5);
  EXPECT_EQ(port_.Read(bytes.data(), 5), 2u);
  EXPECT_EQ(AsText(bytes, 2), "ab");
  // The second Read finds nothing and must return 0 at once instead of waiting.
  EXPECT_EQ(port_.Read(bytes.data(), 5), 0u);
}

TEST_F(SerialPortTimeouts, IntervalEndsAReadThatStalls) {
  // Interval 100 ms and no totals: "x" arrives, no further byte follows within 100 ms, and Read
  // ends with 1 of the 4 bytes asked for.
  port_.SetTimeouts({100, 0, 0, 0, 0});
  pty_.Send("x");
  std::vector<uint8_t> bytes(4);
  auto start = Clock::now();
  EXPECT_EQ(port_.Read(bytes.data(), 4), 1u);
  EXPECT_GE(MillisSince(start), 100);
}

TEST_F(SerialPortTimeouts, WriteGivesUpWhenTheFarEndStopsTakingBytes) {
  port_.SetTimeouts({0, 0, 0, 0, 300});
  // 4 << 20 = 4194304 bytes, far more than the pseudo-terminal buffers while nobody reads the
  // master, so Write stalls and the 300 ms write total constant ends it partway.
  std::vector<uint8_t> lots(4 << 20, 0x55);
  auto start = Clock::now();
  std::size_t written = port_.Write(lots.data(), lots.size());
  EXPECT_GE(MillisSince(start), 300);
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, lots.size());
}

}  // namespace
}  // namespace vqtm::serial
