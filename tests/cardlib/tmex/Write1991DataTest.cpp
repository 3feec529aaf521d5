// Write1991Data through the real libraries and a virtual encoder: raw bytes
// and their CRC-8 under the installation's subkey password, the retried
// set-up and family check, and the lengths refused before any bus traffic.
#include <gtest/gtest.h>

#include <string>

#include "CardExportsTestBase.h"
#include "CardTrace.h"
#include "cardlib/Crc8.h"

namespace vqtm::test {
namespace {

using Write1991DataTest = CardExportsTest;

// CRC-8 over all the given bytes, in the same way as the library computes the one it appends.
uint8_t Crc(const Bytes& bytes) {
  std::vector<cardlib::Cell> cells(bytes.begin(), bytes.end());
  return static_cast<uint8_t>(cardlib::crc8(cells.data(), static_cast<int32_t>(cells.size())));
}

class Write1991DataSubkeyTest : public CardExportsTest, public ::testing::WithParamInterface<int> {};

TEST_P(Write1991DataSubkeyTest, WritesTheBytesAndTheirCrcUnderTheSubkeyPassword) {
  const int subkey = GetParam();
  // acceptsSubkey3 is set on the blank so the subkey 3 case can be written like the others.
  onewire::ButtonImage blank = onewire::BlankButton(onewire::ButtonKind::Ds1991);
  blank.acceptsSubkey3 = true;
  encoder_.Put(blank);
  int16_t status = 0;
  // The length counts the CRC: "A1B2" gives two data bytes, plus one CRC byte, for a length of 3.
  const Trace trace = Traced([&] { status = Write1991Data(Port(), subkey, "A1B2", 3); });
  ASSERT_EQ(status, 1);
  ExpectSessionClosed(trace);
  const onewire::ButtonImage card = Card();
  // A1 B2 followed by their CRC 0xA4. Byte 3 is beyond the length and stays 0x00.
  EXPECT_EQ(SubkeyData(card, subkey, 0, 4), (Bytes{0xA1, 0xB2, 0xA4, 0x00}));
  // The subkey gets the installation's SubkeyPassword, and its id stays as it was on the blank.
  EXPECT_EQ(card.subkeys[static_cast<std::size_t>(subkey)].password, SubkeyPassword());
  EXPECT_EQ(card.subkeys[static_cast<std::size_t>(subkey)].id, blank.subkeys[static_cast<std::size_t>(subkey)].id);
  // No card preparation: no other subkey is touched.
  for (std::size_t other = 0; other < 4; ++other) {
    if (other == static_cast<std::size_t>(subkey)) continue;
    EXPECT_EQ(card.subkeys[other], blank.subkeys[other]) << "subkey " << other;
  }
  const auto script = BusScript(trace);
  // For example, subkey 2 gives Write Password as 0x5A 0x80 0x7F and Write SubKey as 0x99 0x90
  // 0x6F.
  const int address = 0x40 * subkey + 0x10;
  EXPECT_GE(FindRun(script, {0xCC, 0x5A, 0x40 * subkey, ~(0x40 * subkey) & 0xFF}), 0);
  EXPECT_GE(FindRun(script, {0xCC, 0x99, address, ~address & 0xFF}), 0);
}

INSTANTIATE_TEST_SUITE_P(Subkeys, Write1991DataSubkeyTest, ::testing::Values(0, 1, 2, 3),
                         [](const auto& info) { return "Subkey" + std::to_string(info.param); });

TEST_F(Write1991DataTest, LengthOneReadsNoCharacterAndWritesASingleZero) {
  PutDs1991();
  // With length 1 there are no data bytes, so no characters are read and a null pointer is
  // accepted.
  ASSERT_EQ(Write1991Data(Port(), 0, nullptr, 1), 1);
  EXPECT_EQ(SubkeyData(Card(), 0, 0, 2), (Bytes{0x00, 0x00}));
  // A second, traced call on the card the first call wrote, so only its own script is looked at.
  const auto script = BusScript(Traced([&] { ASSERT_EQ(Write1991Data(Port(), 0, nullptr, 1), 1); }));
  const long write = FindRun(script, {0xCC, 0x99, 0x10, 0xEF});
  ASSERT_GE(write, 0);
  // Opening, 8 id reads, the password, then the one data byte and a reset.
  const std::size_t data = static_cast<std::size_t>(write) + 4 + 8 + 8;
  ASSERT_LT(data + 1, script.size());
  EXPECT_EQ(script[data], 0x00);
  EXPECT_EQ(script[data + 1], kReset);
}

TEST_F(Write1991DataTest, LengthFortyEightFillsTheDataArea) {
  PutDs1991();
  std::string hex;
  Bytes expected;
  // 47 data bytes with a CRC make 48, the whole data area. The hex is lower case: i = 1 gives (37
  // + 5) = 42, written as 2a.
  for (int i = 0; i < 47; ++i) {
    const int value = (i * 37 + 5) & 0xFF;
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", value);
    hex += pair;
    expected.push_back(static_cast<uint8_t>(value));
  }
  expected.push_back(Crc(expected));
  ASSERT_EQ(hex.size(), 94u);
  ASSERT_EQ(Write1991Data(Port(), 0, hex.c_str(), 48), 1);
  EXPECT_EQ(SubkeyData(Card(), 0, 0, 48), expected);
}

TEST_F(Write1991DataTest, SubkeyAndLengthCountByTheirLowSixteenBits) {
  PutDs1991();
  // 0x10001 counts as subkey 1 and 0x10003 as length 3.
  ASSERT_EQ(Write1991Data(Port(), 0x10001, "A1B2", 0x10003), 1);
  EXPECT_EQ(SubkeyData(Card(), 1, 0, 3), (Bytes{0xA1, 0xB2, 0xA4}));
}

class Write1991DataRefusedLengthTest : public CardExportsTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(Write1991DataRefusedLengthTest, LengthTheDataAreaCannotHoldIsRefusedBeforeAnyDriverCall) {
  PutDs1991();
  const std::string hex(200, 'A');
  // Enough hex for any length, so only the length can be the reason for -4.
  const Trace trace = Traced([&] { EXPECT_EQ(Write1991Data(Port(), 0, hex.c_str(), GetParam()), -4); });
  EXPECT_TRUE(trace.empty()) << trace.size() << " driver calls";
  EXPECT_EQ(Card().subkeys[0], onewire::Subkey{});
}

// In their low 16 bits, 0x10000 is 0 and 0x10031 is 49, while -1 and 0x8000 are beyond 48. Names
// use & 0x7FFFFFFF so -1 becomes Length2147483647 and no '-' appears.
INSTANTIATE_TEST_SUITE_P(Lengths, Write1991DataRefusedLengthTest,
                         ::testing::Values(0, 49, 100, -1, 0x8000, 0x10000, 0x10031),
                         [](const auto& info) { return "Length" + std::to_string(info.param & 0x7FFFFFFF); });

struct SubkeyPasswordCase {
  const char* name;
  std::optional<std::string> value;
};

class Write1991DataPasswordTest : public CardExportsTest, public ::testing::WithParamInterface<SubkeyPasswordCase> {};

TEST_P(Write1991DataPasswordTest, MissingOrMalformedSubkeyPasswordIsRefusedBeforeAnyDriverCall) {
  PutDs1991();
  // A nullopt value leaves the setting out of the installation.
  installation_.SetCardLibraryValue("SubkeyPassword", GetParam().value);
  // Every bad setting is refused with -4 before the adapter is even set up.
  const Trace trace = Traced([&] { EXPECT_EQ(Write1991Data(Port(), 0, "A1B2", 3), -4); });
  EXPECT_TRUE(trace.empty()) << trace.size() << " driver calls";
}

INSTANTIATE_TEST_SUITE_P(Settings, Write1991DataPasswordTest,
                         ::testing::Values(SubkeyPasswordCase{"Missing", std::nullopt},
                                           SubkeyPasswordCase{"Empty", ""},
                                           SubkeyPasswordCase{"Short", "1234567"},
                                           SubkeyPasswordCase{"NotDigits", "1234567A"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Write1991DataTest, SubkeyPasswordComesFromTheInstallationOnEveryCall) {
  PutDs1991();
  installation_.SetCardLibraryValue("SubkeyPassword", "11223344");
  ASSERT_EQ(Write1991Data(Port(), 2, "00", 2), 1);
  // The eight characters of the setting go onto the card as the password, character for character.
  EXPECT_EQ(Card().subkeys[2].password, (onewire::Password{'1', '1', '2', '2', '3', '3', '4', '4'}));
  EXPECT_NE(Card().subkeys[2].password, CardPassword());
}

TEST_F(Write1991DataTest, ReadBackThatDiffersIsMinus3AndLeavesTheSubkeyPassword) {
  PutDs1991();
  // 0x80 + 0x10 + 1 is data byte 1 of subkey 2.
  SetFaults(BadCell(0x80 + 0x10 + 1, 0x01));
  int16_t status = 0;
  const Trace trace = Traced([&] { status = Write1991Data(Port(), 2, "A1B2", 3); });
  EXPECT_EQ(status, -3);
  ExpectSessionClosed(trace);
  // The password was written before the data, and the failed read-back does not undo it.
  EXPECT_EQ(Card().subkeys[2].password, SubkeyPassword());
}

TEST_F(Write1991DataTest, DriverErrorDuringTheWriteIsMinus3) {
  PutDs1991();
  // Set-up, one family check (two resets, Read ROM, 8 bytes), Write Password
  // (4 + 8 + 8 + 8 + 8 bytes), then into the Write SubKey.
  SetFaults(ByteErrorsAfter(9 + 36 + 4 + 8 + 8 + 1));
  int16_t status = 0;
  const Trace trace = Traced([&] { status = Write1991Data(Port(), 0, "A1B2", 3); });
  EXPECT_EQ(status, -3);
  ExpectSessionClosed(trace);
}

struct SetUpCase {
  int failures;
  int calls;
  int16_t status;
};

class Write1991DataSetUpTest : public CardExportsTest, public ::testing::WithParamInterface<SetUpCase> {};

// The set-up is called at least twice even when nothing fails, and at most three times. Three
// failures use up every attempt and give -4.
TEST_P(Write1991DataSetUpTest, SetsUpTheAdapterInTwoToThreeCalls) {
  PutDs1991();
  SetFaults(SetupFailures(GetParam().failures));
  int16_t status = 0;
  const Trace trace = Traced([&] { status = Write1991Data(Port(), 0, "A1B2", 3); });
  EXPECT_EQ(status, GetParam().status);
  // The set-up count comes from the trace, not from the faults handed out.
  EXPECT_EQ(CountCalls(trace, TraceCall::Setup), GetParam().calls);
  ExpectSessionClosed(trace);
}

INSTANTIATE_TEST_SUITE_P(SetupFailures, Write1991DataSetUpTest,
                         ::testing::Values(SetUpCase{0, 2, 1}, SetUpCase{1, 2, 1}, SetUpCase{2, 3, 1},
                                           SetUpCase{3, 3, -4}),
                         [](const auto& info) { return "Failing" + std::to_string(info.param.failures); });

TEST_F(Write1991DataTest, ChecksTheFamilyUpToThreeTimes) {
  // Runs one call after the given arrangement and counts its Read ROM commands.
  const auto readRoms = [this](const std::function<void()>& arrange, int16_t expected) {
    arrange();
    int16_t status = 0;
    const auto script = BusScript(Traced([&] { status = Write1991Data(Port(), 0, "A1B2", 3); }));
    EXPECT_EQ(status, expected);
    // Read ROM is the first byte after a reset; a 0x33 elsewhere is data.
    int readRomCommands = 0;
    for (std::size_t i = 1; i < script.size(); ++i) {
      // Counting only 0x33 right after a reset keeps 0x33 data or id bytes from being counted.
      if (script[i] == 0x33 && script[i - 1] == kReset) ++readRomCommands;
    }
    return readRomCommands;
  };
  // A DS1991 passes on the first check.
  EXPECT_EQ(readRoms([this] { PutDs1991(); }, 1), 1);
  // A wrong family and an empty encoder both get three checks before -1.
  EXPECT_EQ(readRoms([this] { Put(onewire::ButtonKind::Ds1994); }, -1), 3);
  EXPECT_EQ(readRoms([this] { encoder_.Remove(); }, -1), 3);
}

}  // namespace
}  // namespace vqtm::test
