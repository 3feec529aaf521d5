/*
 * These tests drive the calls of tmex.h against virtual encoders that the Installation fixture
 * maps to ports 1 and 2. They check session start by port, byte exchanges, persistence across
 * sessions, injected EncoderFaults, handle reuse, exclusive use of a port, and call tracing. Each
 * test builds its own Installation, so the state files and VQTM_INSTALL never outlive it.
 * DriverSession ends any handle the test left open.
 */
#include <gtest/gtest.h>

#include <future>

#include "DriverFixture.h"
#include "platform/tmex/TmexTrace.h"

namespace vqtm::tmex::test {
namespace {

using onewire::ButtonKind;
using onewire::EncoderFaults;

class TmexDriverTest : public ::testing::Test {
 protected:
  // Built fresh for every test: a temporary folder with Install.ini, and VQTM_INSTALL pointing at
  // it until the test ends.
  Installation install_;
};

TEST_F(TmexDriverTest, PortWithoutAKnownEntryOpensNoSession) {
  // Port 3 has an entry, but its adapter kind is unknown; ports 0, 4 and -1 have no entry at all.
  // Every one of them answers 0, which means no session.
  for (int16_t port : {int16_t{0}, int16_t{3}, int16_t{4}, int16_t{-1}}) {
    EXPECT_EQ(TMExtendedStartSession(port, 1, nullptr), 0) << "port " << port;
  }
}

TEST_F(TmexDriverTest, NoInstallationFileOpensNoSession) {
  vqtm::test::ScopedEnv elsewhere("VQTM_INSTALL", (install_.Dir() / "missing.ini").string());
  EXPECT_EQ(TMExtendedStartSession(1, 1, nullptr), 0);
}

// No button has been put on encoder 1. Reset finds no presence, the sent 0x33 comes back
// unchanged, and reads see only 0xFF.
TEST_F(TmexDriverTest, EmptyEncoderHasNoPresenceAndReadsAllOnes) {
  DriverSession session(1);
  ASSERT_GT(session.Handle(), 0);
  EXPECT_EQ(session.Setup(), 1);
  EXPECT_NE(session.Reset(), 1);
  EXPECT_EQ(session.Send({0x33}), Bytes({0x33}));
  EXPECT_EQ(session.Read(8), Bytes(8, 0xFF));
  EXPECT_EQ(TMClose(session.Handle()), 1);
  EXPECT_EQ(TMEndSession(session.Handle()), 1);
}

TEST_F(TmexDriverTest, ReadRomThroughTheDriver) {
  for (ButtonKind kind : {ButtonKind::Ds1991, ButtonKind::Ds1994, ButtonKind::Ds1996}) {
    // Port 2 uses the absolute-path entry. Each loop pass destroys its session, which frees the
    // port for the next kind.
    auto button = install_.Encoder(2).PutBlank(kind);
    DriverSession session(2);
    ASSERT_GT(session.Handle(), 0);
    EXPECT_EQ(session.Setup(), 1);
    EXPECT_EQ(session.Reset(), 1);
    session.Send({0x33});
    EXPECT_EQ(session.Read(8), Bytes(button.rom.begin(), button.rom.end()));
  }
}

TEST_F(TmexDriverTest, Ds1991WritesAndReadsBackAcrossSessions) {
  auto encoder = install_.Encoder();
  encoder.PutBlank(ButtonKind::Ds1991);
  // Subkey 0 gets kSecret, the password SubkeyCommand sends by default.
  encoder.PreloadSubkey(0, kSecret, {});
  Bytes record{0x01, 0x02, 0x12, 0x34, 0x56, 0x00, 0x07};
  {
    DriverSession session(1);
    session.WriteData(record);
    EXPECT_EQ(session.ReadData(record.size()), record);
  }
  {
    // A new session on the same port proves the record outlived the first session's end.
    DriverSession later(1);
    EXPECT_EQ(later.ReadData(record.size()), record);
  }
  auto card = encoder.Inspect();
  ASSERT_TRUE(card.has_value());
  const auto& data = card->subkeys[0].data;
  // SubkeyCommand starts at data offset 0, so the record fills the first seven bytes of subkey 0.
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 7), record);
}

TEST_F(TmexDriverTest, SetupFailuresAnswerOtherThanOne) {
  struct Case {
    int failures;
    std::vector<int16_t> answers;
  };
  // With 2 failures, the first two Setup calls answer 0 and later ones answer 1. With kAlways, no
  // Setup call ever answers 1.
  for (const Case& c : {Case{0, {1, 1}}, Case{2, {0, 0, 1, 1}}, Case{onewire::kAlways, {0, 0, 0, 0}}}) {
    EncoderFaults faults;
    faults.setupFailures = c.failures;
    install_.Encoder().SetFaults(faults);
    // The count starts again in every session.
    for (int round = 0; round < 2; ++round) {
      DriverSession session(1);
      std::vector<int16_t> answers;
      for (std::size_t i = 0; i < c.answers.size(); ++i) answers.push_back(session.Setup());
      EXPECT_EQ(answers, c.answers) << c.failures << " failures, round " << round;
    }
  }
}

TEST_F(TmexDriverTest, MissingPresenceFault) {
  auto encoder = install_.Encoder();
  encoder.PutBlank(ButtonKind::Ds1991);
  EncoderFaults faults;
  faults.missingPresences = 2;
  encoder.SetFaults(faults);
  DriverSession session(1);
  EXPECT_EQ(session.Reset(), 0);
  EXPECT_EQ(session.Reset(), 0);
  // Two resets lose their presence pulse; the third finds the button.
  EXPECT_EQ(session.Reset(), 1);
}

TEST_F(TmexDriverTest, ByteErrorsAfterSomeGoodExchanges) {
  auto encoder = install_.Encoder();
  auto rom = encoder.PutBlank(ButtonKind::Ds1991).rom;
  EncoderFaults faults;
  faults.byteErrorsAfter = 3;
  encoder.SetFaults(faults);
  DriverSession session(1);
  session.Reset();
  // All three Touch calls after the Reset succeed, so the Reset is not one of the three counted
  // exchanges. The fourth touch and every one after it answer negative.
  EXPECT_EQ(session.Touch(0x33), 0x33);
  EXPECT_EQ(session.Touch(0xFF), rom[0]);
  EXPECT_EQ(session.Touch(0xFF), rom[1]);
  EXPECT_LT(session.Touch(0xFF), 0);
  EXPECT_LT(session.Touch(0x00), 0);
}

TEST_F(TmexDriverTest, BadCellThroughTheDriver) {
  auto encoder = install_.Encoder();
  encoder.PutBlank(ButtonKind::Ds1991);
  encoder.PreloadSubkey(0, kSecret, {});
  EncoderFaults faults;
  faults.badCell = onewire::CellFault{0x12, 0x01};
  encoder.SetFaults(faults);
  DriverSession session(1);
  session.WriteData({0xA0, 0xA0, 0xA0});
  // Under this fault the third byte reads back as 0xA0 with 0x01 set; the other two bytes come
  // back as written.
  EXPECT_EQ(session.ReadData(3), Bytes({0xA0, 0xA0, 0xA1}));
}

TEST_F(TmexDriverTest, CallsOnAHandleWithoutSessionFail) {
  int32_t handle = TMExtendedStartSession(1, 1, nullptr);
  ASSERT_GT(handle, 0);
  // After Close, byte, setup and reset calls fail on the handle, but TMEndSession still answers 1.
  // Once ended, the handle counts as stale.
  EXPECT_EQ(TMClose(handle), 1);
  EXPECT_LT(TMTouchByte(handle, 0xFF), 0);
  EXPECT_NE(TMSetup(handle), 1);
  EXPECT_NE(TMTouchReset(handle), 1);
  EXPECT_EQ(TMEndSession(handle), 1);
  for (int32_t stale : {handle, 0, -5, 999}) {
    EXPECT_LT(TMTouchByte(stale, 0xFF), 0) << stale;
    EXPECT_NE(TMSetup(stale), 1) << stale;
    EXPECT_NE(TMEndSession(stale), 1) << stale;
  }
}

TEST_F(TmexDriverTest, HandlesAreSmallAndDistinct) {
  DriverSession one(1);
  DriverSession two(2);
  EXPECT_GT(one.Handle(), 0);
  EXPECT_GT(two.Handle(), 0);
  EXPECT_NE(one.Handle(), two.Handle());
  // Two open sessions take handles 1 and 2. The handle freed by End is handed to the next session.
  EXPECT_LE(std::max(one.Handle(), two.Handle()), 2);
  int32_t freed = one.Handle();
  one.End();
  DriverSession three(1);
  EXPECT_EQ(three.Handle(), freed);
}

TEST_F(TmexDriverTest, SecondSessionOnAPortWaitsForTheFirst) {
  auto encoder = install_.Encoder();
  encoder.PutBlank(ButtonKind::Ds1991);
  encoder.PreloadSubkey(0, kSecret, {});
  DriverSession first(1);
  // The thread's own session blocks inside TMExtendedStartSession until `first` ends. It then
  // reads the byte that `first` wrote.
  auto second = std::async(std::launch::async, [] {
    DriverSession session(1);
    return session.ReadData(1);
  });
  // It cannot end while the first session holds the port; the span only
  // gives a session that was let in wrongly the time to show it.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout);
  first.WriteData({0x5E});
  first.End();
  EXPECT_EQ(second.get(), Bytes({0x5E}));
}

TEST_F(TmexDriverTest, EndingWithoutCloseReleasesThePort) {
  int32_t handle = TMExtendedStartSession(1, 1, nullptr);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(TMEndSession(handle), 1);
  // A 50 ms open succeeds only if ending the session without TMClose has already released the
  // encoder's state file.
  EXPECT_NE(onewire::EncoderSession::Open(install_.StateFile(1), std::chrono::milliseconds(50)), nullptr);
}

TEST_F(TmexDriverTest, TraceRecordsEveryCallWithArgumentAndAnswer) {
  auto button = install_.Encoder().PutBlank(ButtonKind::Ds1994);
  // Port 3's adapter is unknown, so this call answers 0.
  TMExtendedStartSession(3, 1, nullptr);  // before the trace: not recorded
  StartTrace();
  EXPECT_EQ(TMExtendedStartSession(7, 1, nullptr), 0);
  int32_t h = TMExtendedStartSession(1, 1, nullptr);
  TMSetup(h);
  TMTouchReset(h);
  TMTouchByte(h, 0x33);
  TMTouchByte(h, static_cast<int16_t>(~0x10));
  TMClose(h);
  TMEndSession(h);
  auto trace = StopTrace();
  TMExtendedStartSession(3, 1, nullptr);  // after the trace: not recorded

  // ~0x10 as int16_t is -17, its low byte 0xEF. Bit 4 is sent as 0 and so reads 0, which gives
  // rom[0] & 0xEF.
  std::vector<TraceEntry> expected{
      {TraceCall::StartSession, 0, 7, 0},
      {TraceCall::StartSession, 0, 1, h},
      {TraceCall::Setup, h, 0, 1},
      {TraceCall::TouchReset, h, 0, 1},
      {TraceCall::TouchByte, h, 0x33, 0x33},
      {TraceCall::TouchByte, h, -17, button.rom[0] & 0xEF},
      {TraceCall::Close, h, 0, 1},
      {TraceCall::EndSession, h, 0, 1},
  };
  EXPECT_EQ(trace, expected);
  // Stopping hands over the record and clears it, so a second stop has nothing to give.
  EXPECT_TRUE(StopTrace().empty());
  EXPECT_STREQ(TraceCallName(TraceCall::TouchByte), "TMTouchByte");
}

TEST_F(TmexDriverTest, StartTraceDropsAnOlderRecord) {
  StartTrace();
  TMExtendedStartSession(9, 1, nullptr);
  // The new start throws away the port 9 entry; only the port 8 call remains.
  StartTrace();
  TMExtendedStartSession(8, 1, nullptr);
  auto trace = StopTrace();
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0].argument, 8);
}

}  // namespace
}  // namespace vqtm::tmex::test
