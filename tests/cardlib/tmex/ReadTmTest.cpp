// readtm, readfulltm and checkcom through the real libraries and a virtual
// encoder.
#include <gtest/gtest.h>

#include <filesystem>

#include "CardTrace.h"
#include "VqtmexTestBase.h"
#include "cardlib/Crc8.h"

namespace vqtm::test {
namespace {

using ReadTmTest = VqtmexTest;

// The default setting record of room FF1101, card id 258, sealed by CRC 0xBD.
Bytes DefaultSettingRecord() {
  Bytes record(48, 0x00);
  const Bytes head = {0x01, 0x0D, 0xFF, 0x11, 0x01, 0x01, 0x02};
  std::copy(head.begin(), head.end(), record.begin());
  record[41] = 0x1F;
  record[47] = 0xBD;
  return record;
}

uint8_t Crc(const Bytes& bytes, int count) {
  std::vector<cardlib::Cell> cells(bytes.begin(), bytes.end());
  return static_cast<uint8_t>(cardlib::crc8(cells.data(), count));
}

TEST_F(ReadTmTest, SettingCardGivesTheFiftyOneByteImage) {
  const Bytes record = DefaultSettingRecord();
  ASSERT_EQ(Crc(record, 47), 0xBD);
  PutDs1991();
  encoder_.PreloadSubkey(0, CardPassword(), record);
  encoder_.PreloadSubkey(1, MarkerPassword(), {0x12, 0x34, 0x56});
  ASSERT_EQ(readtm(Port()), 1);
  Bytes expected = {0x02};
  expected.insert(expected.end(), record.begin(), record.end());
  expected.push_back(0x12);
  expected.push_back(0x34);
  EXPECT_EQ(CardImage(), expected);
}

TEST_F(ReadTmTest, ClockAndRecordCardsGiveTheirFamilyByte) {
  for (auto [kind, family] : {std::pair{onewire::ButtonKind::Ds1994, 0x04}, std::pair{onewire::ButtonKind::Ds1996, 0x0C}}) {
    encoder_.PutBlank(kind);
    const Trace trace = Traced([&] { EXPECT_EQ(readtm(Port()), 1); });
    ExpectSessionClosed(trace);
    EXPECT_EQ(CardImage(), Bytes{static_cast<uint8_t>(family)});
  }
}

TEST_F(ReadTmTest, GuestTestComesBeforeTheSettingTest) {
  // A data area that passes both checks is taken for a guest card.
  Bytes data(48, 0x00);
  data[1] = 13;
  data[19] = Crc(data, 19);
  data[47] = Crc(data, 47);
  PutDs1991();
  encoder_.PreloadSubkey(0, CardPassword(), data);
  ASSERT_EQ(readtm(Port()), 1);
  EXPECT_EQ(CardImage()->size(), 24u);
}

TEST_F(ReadTmTest, CardOfAnotherSystemIsUnreadable) {
  PutDs1991();
  encoder_.PreloadSubkey(0, onewire::Password{'2', '7', '1', '8', '2', '8', '1', '8'}, kExampleRecord);
  const Trace trace = Traced([&] { ExpectNoRecordUnderAnotherPassword(kExampleRecord); });
  ExpectSessionClosed(trace);
}

TEST_F(ReadTmTest, SettingCrcWithAnotherCardTypeIsNoRecord) {
  Bytes data = DefaultSettingRecord();
  data[1] = 12;
  data[47] = Crc(data, 47);
  ASSERT_NE(Crc(data, 19), data[19]);
  PutDs1991();
  encoder_.PreloadSubkey(0, CardPassword(), data);
  PutEarlierImage();
  EXPECT_EQ(readtm(Port()), -3);
  ExpectEarlierImage();
}

TEST_F(ReadTmTest, DriverErrorWhileReadingIsUnreadable) {
  PutDs1991();
  ASSERT_EQ(WriteExampleCard(), 1);
  PutEarlierImage();
  // Reset, Read ROM, 8 ROM bytes, then a few bytes into the subkey read.
  SetFaults(ByteErrorsAfter(1 + 8 + 4 + 8 + 8 + 5));
  const Trace trace = Traced([&] { EXPECT_EQ(readtm(Port()), -3); });
  ExpectSessionClosed(trace);
  ExpectEarlierImage();
}

TEST_F(ReadTmTest, ImageThatCannotBeWrittenFailsAndKeepsTheEarlierOne) {
  PutDs1991();
  ASSERT_EQ(WriteExampleCard(), 1);
  PutEarlierImage();
  // Neither the folder nor the file itself may be written.
  std::filesystem::permissions(installation_.CardImageFile(), std::filesystem::perms::owner_read);
  std::filesystem::permissions(installation_.Dir(), std::filesystem::perms::owner_write | std::filesystem::perms::group_write | std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  const Trace trace = Traced([&] {
    EXPECT_EQ(readtm(Port()), -3);
    EXPECT_EQ(readfulltm(Port()), -3);
  });
  std::filesystem::permissions(installation_.Dir(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  ExpectEarlierImage();
  EXPECT_EQ(CountCalls(trace, TraceCall::Close), 2);
  EXPECT_EQ(CountCalls(trace, TraceCall::EndSession), 2);
}

struct ReadFailureCase {
  const char* name;
  std::function<void(VqtmexTest&)> arrange;
  int16_t readtmStatus;
  int16_t readfulltmStatus;
};

class ReadFailureTest : public VqtmexTest, public ::testing::WithParamInterface<ReadFailureCase> {};

TEST_P(ReadFailureTest, AnswersItsStatusClosesTheSessionAndKeepsTheEarlierImage) {
  GetParam().arrange(*this);
  PutEarlierImage();
  const Trace readtmTrace = Traced([&] { EXPECT_EQ(readtm(Port()), GetParam().readtmStatus); });
  ExpectSessionClosed(readtmTrace);
  const Trace readfulltmTrace = Traced([&] { EXPECT_EQ(readfulltm(Port()), GetParam().readfulltmStatus); });
  ExpectSessionClosed(readfulltmTrace);
  ExpectEarlierImage();
}

onewire::ButtonImage Family82Button() {
  onewire::ButtonImage card = onewire::BlankButton(onewire::ButtonKind::Ds1991);
  card.rom = onewire::MakeRom(0x82, {1, 2, 3, 4, 5, 6});
  return card;
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, ReadFailureTest,
    ::testing::Values(
        ReadFailureCase{"EmptyEncoder", [](VqtmexTest&) {}, -1, -2},
        ReadFailureCase{"SetUpFails",
                        [](VqtmexTest& t) {
                          t.PutDs1991();
                          t.SetFaults(VqtmexTest::SetupFailures(onewire::kAlways));
                        },
                        -1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadTmTest, DataSubkeyDumpOfAGuestCard) {
  PutDs1991();
  ASSERT_EQ(WriteExampleCard(), 1);
  const Trace trace = Traced([&] { EXPECT_EQ(readfulltm(Port()), 1); });
  ExpectSessionClosed(trace);
  const auto image = CardImage();
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->size(), 51u);
  EXPECT_EQ(Bytes(image->begin(), image->begin() + 23), kExampleRecord);
}

TEST_F(ReadTmTest, DataSubkeyDumpIsWrittenEvenUnderAnotherPassword) {
  PutDs1991();
  encoder_.PreloadSubkey(0, onewire::Password{'2', '7', '1', '8', '2', '8', '1', '8'}, kExampleRecord);
  EXPECT_EQ(readfulltm(Port()), 1);
  ASSERT_TRUE(CardImage().has_value());
  EXPECT_EQ(CardImage()->size(), 51u);
}

TEST_F(ReadTmTest, DumpRefusesOtherFamiliesButNotBitSeven) {
  encoder_.PutBlank(onewire::ButtonKind::Ds1994);
  PutEarlierImage();
  EXPECT_EQ(readfulltm(Port()), -2);
  ExpectEarlierImage();
  // Only the low seven bits of the family code are compared here.
  encoder_.Put(Family82Button());
  EXPECT_EQ(readfulltm(Port()), 1);
}

TEST_F(ReadTmTest, Family82IsNoCardForReadtm) {
  encoder_.Put(Family82Button());
  PutEarlierImage();
  const Trace trace = Traced([&] { EXPECT_EQ(readtm(Port()), -3); });
  ExpectSessionClosed(trace);
  ExpectEarlierImage();
}

TEST_F(ReadTmTest, NoSessionOnAnUnconfiguredPort) {
  const Trace trace = Traced([&] {
    EXPECT_EQ(readtm(kUnconfiguredPort), -4);
    EXPECT_EQ(readfulltm(kUnconfiguredPort), -4);
    EXPECT_EQ(checkcom(kUnconfiguredPort), -4);
  });
  ASSERT_EQ(trace.size(), 3u);
  for (const TraceEntry& entry : trace) EXPECT_EQ(entry.call, TraceCall::StartSession);
}

TEST_F(ReadTmTest, CheckcomTouchesNoButtonAndWritesNoFile) {
  PutDs1991();
  const Trace trace = Traced([&] { EXPECT_EQ(checkcom(Port()), 1); });
  ExpectSessionClosed(trace);
  EXPECT_EQ(CountCalls(trace, TraceCall::TouchReset), 0);
  EXPECT_EQ(CountCalls(trace, TraceCall::TouchByte), 0);
  EXPECT_FALSE(CardImage().has_value());
}

}  // namespace
}  // namespace vqtm::test
