// The recorded driver sequences of the card exports: the full command script
// of a guest card write, the reset retries and the adapter set-up retries.
#include <gtest/gtest.h>

#include "CardTrace.h"
#include "VqtmexTestBase.h"

namespace vqtm::test {
namespace {

using DriverSequenceTest = VqtmexTest;

// Subkey access opening: Skip ROM, command, address, complement, 8 id reads,
// then the password.
void SubkeyOpening(ScriptBuilder& s, int command, int address, const onewire::Password& password) {
  s.Send({0xCC, command, address, ~address & 0xFF}).Reads(8).SendAll(password);
}

TEST_F(DriverSequenceTest, GuestCardWriteOnABlankCard) {
  const onewire::ButtonImage blank = PutDs1991();
  const auto marker = SystemMarker();
  const auto& id0 = blank.subkeys[0].id;
  const auto& id1 = blank.subkeys[1].id;
  int16_t status = 0;
  const Trace trace = Traced([&] { status = WriteExampleCard(); });
  ASSERT_EQ(status, 1);
  ExpectSessionClosed(trace);
  EXPECT_EQ(trace[1].call, TraceCall::Setup);
  EXPECT_EQ(CountCalls(trace, TraceCall::Setup), 1);

  ScriptBuilder s;
  // readfamily: the button answers at once, so each reset is a single call.
  s.Resets(1).Send({0x33}).Reads(8).Resets(1);
  // preparecard: the trial write at subkey 3 offset 20 does not read back on
  // this button...
  s.Resets(2);
  SubkeyOpening(s, 0x99, 0xE4, MarkerPassword());
  s.SendAll(marker).Resets(2);
  SubkeyOpening(s, 0x66, 0xE4, MarkerPassword());
  s.Reads(9).Resets(2);
  // ...so subkey 1 gets the marker password, keeping its id...
  s.Resets(2).Send({0xCC, 0x5A, 0x40, 0xBF}).Reads(8).SendAll(id1).SendAll(id1).SendAll(MarkerPassword()).Resets(2);
  // ...and the marker at offset 10, verified by writesubkey's own read-back...
  s.Resets(2);
  SubkeyOpening(s, 0x99, 0x5A, MarkerPassword());
  s.SendAll(marker).Resets(2);
  SubkeyOpening(s, 0x66, 0x5A, MarkerPassword());
  s.Reads(9).Resets(2);
  // ...then read back once more to decide...
  s.Resets(2);
  SubkeyOpening(s, 0x66, 0x5A, MarkerPassword());
  s.Reads(9).Resets(2);
  // ...and the data subkey gets the card password.
  s.Resets(2).Send({0xCC, 0x5A, 0x00, 0xFF}).Reads(8).SendAll(id0).SendAll(id0).SendAll(CardPassword()).Resets(2);
  // The record, with no reset in front, and its read-back.
  SubkeyOpening(s, 0x99, 0x10, CardPassword());
  s.SendAll(kExampleRecord).Resets(2);
  SubkeyOpening(s, 0x66, 0x10, CardPassword());
  s.Reads(23).Resets(2);
  EXPECT_EQ(BusScript(trace), s.Script());
}

TEST_F(DriverSequenceTest, ComplementedAddressGoesOutWithItsHighBitsSet) {
  PutDs1991();
  const Trace trace = Traced([&] { ASSERT_EQ(WriteExampleCard(), 1); });
  bool found = false;
  for (std::size_t i = 1; i < trace.size(); ++i) {
    if (trace[i - 1].argument == 0x10 && trace[i].call == TraceCall::TouchByte && (trace[i].argument & 0xFF) == 0xEF) {
      EXPECT_EQ(static_cast<int16_t>(trace[i].argument), static_cast<int16_t>(~0x10));
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

// Presence pulses that go missing, and the resets they cost.
struct ResetCase {
  int missingPresences;
  int readfamilyResets;  // stops at the first presence, the first answer counting
  int resetbusResets;    // ignores the first answer: two to three calls
};

class ResetRetryTest : public VqtmexTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ResetRetryTest, ReadfamilyStopsAtTheFirstPresence) {
  PutDs1991();
  SetFaults(MissingPresences(GetParam().missingPresences));
  const auto script = BusScript(Traced([&] { readtm(Port()); }));
  EXPECT_EQ(ResetsBeforeNextByte(script), GetParam().readfamilyResets);
}

TEST_P(ResetRetryTest, ResetbusMakesTwoToThreeResets) {
  PutDs1991();
  SetFaults(MissingPresences(GetParam().missingPresences));
  // readfulltm begins its family check with resetbus.
  const auto script = BusScript(Traced([&] { readfulltm(Port()); }));
  EXPECT_EQ(ResetsBeforeNextByte(script), GetParam().resetbusResets);
}

INSTANTIATE_TEST_SUITE_P(MissingPresences, ResetRetryTest,
                         ::testing::Values(ResetCase{0, 1, 2}, ResetCase{1, 2, 2}, ResetCase{2, 3, 3},
                                           ResetCase{5, 3, 3}),
                         [](const auto& info) { return "Missing" + std::to_string(info.param.missingPresences); });

TEST_F(DriverSequenceTest, EmptyBusStillGetsThreeResetsAndCarriesOn) {
  const auto script = BusScript(Traced([&] { EXPECT_EQ(readtm(Port()), -1); }));
  ScriptBuilder s;
  s.Resets(3).Send({0x33}).Reads(8).Resets(3);
  EXPECT_EQ(script, s.Script());
}

struct SetupCase {
  int setupFailures;
  int expectedCalls;
  int16_t expectedStatus;
};

class CheckcomSetupTest : public VqtmexTest, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(CheckcomSetupTest, CallsTmSetupAtLeastTwiceAndAtMostThreeTimes) {
  SetFaults(SetupFailures(GetParam().setupFailures));
  int16_t status = 0;
  const Trace trace = Traced([&] { status = checkcom(Port()); });
  EXPECT_EQ(status, GetParam().expectedStatus);
  EXPECT_EQ(CountCalls(trace, TraceCall::Setup), GetParam().expectedCalls);
  ExpectSessionClosed(trace);
}

INSTANTIATE_TEST_SUITE_P(SetupFailures, CheckcomSetupTest,
                         ::testing::Values(SetupCase{0, 2, 1}, SetupCase{1, 2, 1}, SetupCase{2, 3, 1},
                                           SetupCase{3, 3, -1}, SetupCase{onewire::kAlways, 3, -1}),
                         [](const auto& info) {
                           const int failures = info.param.setupFailures;
                           return failures == onewire::kAlways ? std::string("AlwaysFailing")
                                                               : "Failing" + std::to_string(failures);
                         });

TEST_F(DriverSequenceTest, SessionStartsOnTheLowSixteenBitsOfThePort) {
  const Trace trace = Traced([&] { EXPECT_EQ(checkcom(0x10000 + Port()), 1); });
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace[0].argument, Port());
}

}  // namespace
}  // namespace vqtm::test
