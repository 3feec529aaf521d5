// writeclock through the real libraries and a virtual encoder: the clock card
// header, the clock registers with the seconds since 1970, the two scratchpad
// transfers on the bus, and the clock texts refused before any bus traffic.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "CardExportsTestBase.h"
#include "CardTrace.h"

namespace vqtm::test {
namespace {

using ClockCardTest = CardExportsTest;

struct SecondsCase {
  const char* clockTime;
  Bytes secondsBytes;  // least significant first
};

class ClockSecondsTest : public CardExportsTest, public ::testing::WithParamInterface<SecondsCase> {};

TEST_P(ClockSecondsTest, WritesTheHeaderAndTheClockRegisters) {
  Put(onewire::ButtonKind::Ds1994);
  int16_t status = 0;
  const Trace trace = Traced([&] { status = writeclock(Port(), GetParam().clockTime); });
  ASSERT_EQ(status, 1);
  ExpectSessionClosed(trace);
  EXPECT_EQ(Memory(0x0000, 4), (Bytes{0x01, 0x01, 0x0B, 0x5A}));
  Bytes registers = {0x10, 0xFF};
  registers.insert(registers.end(), GetParam().secondsBytes.begin(), GetParam().secondsBytes.end());
  EXPECT_EQ(Memory(0x0201, 6), registers);
  EXPECT_EQ(Memory(0x0200, 1), Bytes{0x00}) << "the byte before the clock registers";
  EXPECT_EQ(Memory(0x0207, 1), Bytes{0x00}) << "the byte after them";
}

INSTANTIATE_TEST_SUITE_P(WorkedValues, ClockSecondsTest,
                         ::testing::Values(SecondsCase{"000101000000", {0x80, 0x43, 0x6D, 0x38}},
                                           SecondsCase{"000301000000", {0x80, 0x5D, 0xBC, 0x38}},
                                           SecondsCase{"991231235959", {0xFF, 0x56, 0x86, 0xF4}}),
                         [](const auto& info) { return std::string("At") + info.param.clockTime; });

// Seconds from 1970-01-01 00:00:00 to a date and time on the same clock, as
// the C library counts them.
uint32_t SecondsSince1970(const std::string& clockTime) {
  std::tm tm{};
  tm.tm_year = 100 + std::stoi(clockTime.substr(0, 2));
  tm.tm_mon = std::stoi(clockTime.substr(2, 2)) - 1;
  tm.tm_mday = std::stoi(clockTime.substr(4, 2));
  tm.tm_hour = std::stoi(clockTime.substr(6, 2));
  tm.tm_min = std::stoi(clockTime.substr(8, 2));
  tm.tm_sec = std::stoi(clockTime.substr(10, 2));
  return static_cast<uint32_t>(timegm(&tm));
}

class ClockCalendarTest : public CardExportsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ClockCalendarTest, SecondsAgreeWithTheCalendarOfTheCLibrary) {
  Put(onewire::ButtonKind::Ds1994);
  ASSERT_EQ(writeclock(Port(), GetParam()), 1);
  const Bytes bytes = Memory(0x0203, 4);
  ASSERT_EQ(bytes.size(), 4u);
  const uint32_t seconds = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  EXPECT_EQ(seconds, SecondsSince1970(GetParam()));
}

// Leap days before and after February, century year 2000, ends of months.
INSTANTIATE_TEST_SUITE_P(Dates, ClockCalendarTest,
                         ::testing::Values("000228235959", "000229000000", "000229235959", "001231235959",
                                           "010101000000", "010301000000", "040229120000", "040301000000",
                                           "250131120000", "240229000001", "241231235959", "500615123456",
                                           "960301000000", "990228000000"),
                         [](const auto& info) { return std::string("At") + info.param; });

TEST_F(ClockCardTest, SendsTwoScratchpadTransfersAndCopiesEachAsTheButtonAuthorised) {
  Put(onewire::ButtonKind::Ds1994);
  const Trace trace = Traced([&] { ASSERT_EQ(writeclock(Port(), "000101000000"), 1); });
  EXPECT_EQ(CountCalls(trace, TraceCall::Setup), 1);
  ScriptBuilder s;
  // checkfamily: two resetbus calls of two resets around Read ROM.
  s.Resets(2).Send({0x33}).Reads(8).Resets(2);
  // The header to 0x0000: write, read target and ending status, copy, reset.
  s.Resets(1).Send({0xCC, 0x0F, 0x00, 0x00, 0x01, 0x01, 0x0B, 0x5A});
  s.Resets(1).Send({0xCC, 0xAA}).Reads(3).Reads(4);
  s.Resets(1).Send({0xCC, 0x55, 0x00, 0x00, 0x03}).Resets(1);
  // The clock registers to 0x0201, with no reset in front.
  s.Send({0xCC, 0x0F, 0x01, 0x02, 0x10, 0xFF, 0x80, 0x43, 0x6D, 0x38});
  s.Resets(1).Send({0xCC, 0xAA}).Reads(3).Reads(6);
  s.Resets(1).Send({0xCC, 0x55, 0x01, 0x02, 0x06}).Resets(1);
  EXPECT_EQ(BusScript(trace), s.Script());
}

TEST_F(ClockCardTest, LeavesTheCallersTextAsItWas) {
  Put(onewire::ButtonKind::Ds1994);
  std::string clockTime = "000101000000";
  ASSERT_EQ(writeclock(Port(), clockTime.c_str()), 1);
  EXPECT_EQ(clockTime, "000101000000");
}

TEST_F(ClockCardTest, ReadsExactlyTwelveCharacters) {
  Put(onewire::ButtonKind::Ds1994);
  ASSERT_EQ(writeclock(Port(), "000101000000XYZ"), 1);
  EXPECT_EQ(Memory(0x0203, 4), (Bytes{0x80, 0x43, 0x6D, 0x38}));
}

class RefusedClockTimeTest : public CardExportsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RefusedClockTimeTest, TextThatIsNoRealDateAndTimeIsRefusedBeforeAnyDriverCall) {
  const onewire::ButtonImage blank = Put(onewire::ButtonKind::Ds1994);
  const Trace trace = Traced([&] { EXPECT_EQ(writeclock(Port(), GetParam()), -4); });
  EXPECT_TRUE(trace.empty()) << trace.size() << " driver calls";
  EXPECT_EQ(Card(), blank);
}

INSTANTIATE_TEST_SUITE_P(Texts, RefusedClockTimeTest,
                         ::testing::Values("000001000000",   // month 0
                                           "001301000000",   // month 13
                                           "000100000000",   // day 0
                                           "000132000000",   // 32 January
                                           "000230000000",   // 30 February
                                           "010229000000",   // 2001 is no leap year
                                           "000431000000",   // 31 April
                                           "000101240000",   // hour 24
                                           "000101006000",   // minute 60
                                           "000101000060",   // second 60
                                           "00010100000A",   // a letter
                                           "0001010000 0",   // a space
                                           "-00101000000"),  // a sign
                         [](const auto& info) { return "Text" + std::to_string(info.index); });

}  // namespace
}  // namespace vqtm::test
