// writekrset and writesetcard through the real libraries and a virtual
// encoder: the setting record byte by byte, the pairs of two ones, the setting
// word in subkey 1, and what a failed read-back leaves on the card.
#include <gtest/gtest.h>

#include <array>

#include "CardExportsTestBase.h"
#include "CardTrace.h"
#include "cardlib/Crc8.h"

namespace vqtm::test {
namespace {

using SettingCardTest = CardExportsTest;
using Pairs = std::array<uint8_t, 30>;

// Runs the library's crc8 over the first count bytes, converted to cardlib::Cell as it expects.
uint8_t Crc(const Bytes& bytes, int count) {
  std::vector<cardlib::Cell> cells(bytes.begin(), bytes.end());
  return static_cast<uint8_t>(cardlib::crc8(cells.data(), count));
}

// Fixed room FF1101 and id 258, settings 1 to 9, and a tenth setting that defaults to 10. Only the
// pairs, the word and that tenth setting vary.
int16_t WriteSettingCard(int port, const Pairs& pairs, int32_t settingWord, int32_t settingByte10 = 10) {
  return writesetcard(port, "FF1101", 258, pairs.data(), 1, 2, 3, 4, 5, 6, 7, 8, 9, settingByte10, settingWord);
}

TEST_F(SettingCardTest, DefaultRecordOfRoomFF1101AndCardId258EndsInCrcBD) {
  PutDs1991();
  int16_t status = 0;
  const Trace trace = Traced([&] { status = writekrset(Port(), "FF1101", 258); });
  ASSERT_EQ(status, 1);
  ExpectSessionClosed(trace);
  // 258 is 0x0102, stored high byte first at bytes 5 and 6 after the room bytes FF 11 01.
  Bytes expected = {0x01, 0x0D, 0xFF, 0x11, 0x01, 0x01, 0x02};
  expected.insert(expected.end(), 34, 0x00);  // bytes 7-40
  expected.push_back(0x1F);                   // byte 41
  expected.insert(expected.end(), 5, 0x00);   // bytes 42-46
  // Byte 47 is the CRC-8 of bytes 0 to 46, 0xBD for this record.
  expected.push_back(0xBD);
  const onewire::ButtonImage card = Card();
  EXPECT_EQ(SubkeyData(card, 0, 0, 48), expected);
  EXPECT_EQ(card.subkeys[0].password, CardPassword());
  EXPECT_EQ(SubkeyData(card, 1, 10, 9), SystemMarker());
  // The setting word is writesetcard's alone.
  EXPECT_EQ(SubkeyData(card, 1, 0, 2), (Bytes{0x00, 0x00}));
  // The record as sent: with no reset between the preparation's last reset
  // and the Skip ROM of the write.
  const auto script = BusScript(trace);
  const long write = FindRun(script, {0xCC, 0x99, 0x10, 0xEF});
  // Three entries before the write must exist for the indexing below.
  ASSERT_GE(write, 3);
  // The card password set on the data subkey, then that command's resetbus.
  EXPECT_EQ(script[static_cast<std::size_t>(write - 3)], CardPassword()[7]);
  EXPECT_EQ(script[static_cast<std::size_t>(write - 2)], kReset);
  EXPECT_EQ(script[static_cast<std::size_t>(write - 1)], kReset);
}

TEST_F(SettingCardTest, DefaultSettingCardReadsAsTheFiftyOneByteImage) {
  PutDs1991();
  // The room text is accepted in lower case too, and it gives the same record.
  ASSERT_EQ(writekrset(Port(), "ff1101", 258), 1);
  ASSERT_EQ(readtm(Port()), 1);
  const auto image = CardImage();
  ASSERT_TRUE(image.has_value());
  // 51 bytes: the leading 0x02, the 48-byte record and the 2 bytes of the setting word, which are
  // zero here.
  ASSERT_EQ(image->size(), 51u);
  EXPECT_EQ((*image)[0], 0x02);
  EXPECT_EQ(Bytes(image->begin() + 1, image->begin() + 49), SubkeyData(Card(), 0, 0, 48));
}

TEST_F(SettingCardTest, CardIdBeyondSixteenBitsCannotBeStored) {
  PutDs1991();
  // 70000 does not fit the 16 bits of bytes 5 and 6, so the record fails its read-back.
  EXPECT_EQ(writekrset(Port(), "FF1101", 70000), -3);
}

TEST_F(SettingCardTest, DefaultRecordThatDoesNotReadBackIsMinus3) {
  PutDs1991();
  // Byte 41, the 0x1F of the default record, is the one that fails to read back.
  SetFaults(BadCell(0x10 + 41, 0x01));
  int16_t status = 0;
  const Trace trace = Traced([&] { status = writekrset(Port(), "FF1101", 258); });
  EXPECT_EQ(status, -3);
  ExpectSessionClosed(trace);
}

TEST_F(SettingCardTest, MarkerThatDoesNotReadBackIsMinus8ForBoth) {
  PutDs1991();
  // Flips bit 0x01 of the first marker byte, at subkey 1 data offset 10.
  SetFaults(BadCell(0x40 + 0x10 + 10, 0x01));
  EXPECT_EQ(writekrset(Port(), "FF1101", 258), -8);
  EXPECT_EQ(WriteSettingCard(Port(), Pairs{}, 0x1234), -8);
  // Neither call reached the record or the word: both were stopped by the marker check.
  EXPECT_EQ(Card().subkeys[0], onewire::Subkey{});
  EXPECT_EQ(SubkeyData(Card(), 1, 0, 2), (Bytes{0x00, 0x00}));
}

TEST_F(SettingCardTest, FullRecordPlacesEverySettingAndTheWord) {
  PutDs1991();
  Pairs pairs{};
  // The 30 pair bytes are 0x40 to 0x5D, so each lands at a position that can be checked.
  for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i] = static_cast<uint8_t>(0x40 + i);
  int16_t status = 0;
  const Trace trace = Traced([&] { status = WriteSettingCard(Port(), pairs, 4660); });
  ASSERT_EQ(status, 1);
  ExpectSessionClosed(trace);
  // Record layout: header bytes 0 to 6, pair bytes 7 to 36, the ten settings at 37 to 46, and the
  // CRC at 47.
  Bytes expected = {0x01, 0x0D, 0xFF, 0x11, 0x01, 0x01, 0x02};
  expected.insert(expected.end(), pairs.begin(), pairs.end());
  for (uint8_t b = 1; b <= 10; ++b) expected.push_back(b);
  expected.push_back(Crc(expected, 47));
  const onewire::ButtonImage card = Card();
  EXPECT_EQ(SubkeyData(card, 0, 0, 48), expected);
  // 4660 is 0x1234, stored high byte first in data bytes 0 and 1 of subkey 1.
  EXPECT_EQ(SubkeyData(card, 1, 0, 2), (Bytes{0x12, 0x34}));
  EXPECT_EQ(SubkeyData(card, 1, 10, 9), SystemMarker()) << "the word leaves the marker alone";
  ASSERT_EQ(readtm(Port()), 1);
  Bytes image = {0x02};
  image.insert(image.end(), expected.begin(), expected.end());
  image.push_back(0x12);
  image.push_back(0x34);
  // readtm appends the two word bytes after the record in its image.
  EXPECT_EQ(CardImage(), image);
}

struct PairCase {
  uint8_t first;
  uint8_t second;
  uint8_t storedFirst;
  uint8_t storedSecond;
};

class SettingPairTest : public CardExportsTest, public ::testing::WithParamInterface<PairCase> {};

// A pair is two adjacent pair bytes starting at an even index. Only the exact pair (1, 1) is
// turned into (0, 0); any other pair is stored as given.
TEST_P(SettingPairTest, OnlyAPairOfTwoOnesIsStoredAsZeros) {
  PutDs1991();
  // The pair under test first and last; the others keep a value of their own.
  Pairs pairs{};
  pairs.fill(0x33);
  // Indexes 0 and 28 are the first bytes of the first and last pairs, stored at record bytes 7 and
  // 35.
  pairs[0] = pairs[28] = GetParam().first;
  pairs[1] = pairs[29] = GetParam().second;
  ASSERT_EQ(WriteSettingCard(Port(), pairs, 0), 1);
  const Bytes stored = SubkeyData(Card(), 0, 0, 48);
  EXPECT_EQ(stored[7], GetParam().storedFirst);
  EXPECT_EQ(stored[8], GetParam().storedSecond);
  EXPECT_EQ(stored[35], GetParam().storedFirst);
  EXPECT_EQ(stored[36], GetParam().storedSecond);
  // pairs[2], stored at byte 9, keeps 0x33, so the rewrite stays inside the pair under test.
  EXPECT_EQ(stored[9], 0x33);
  // The CRC covers the pair bytes as stored, not as passed.
  EXPECT_EQ(stored[47], Crc(stored, 47));
}

INSTANTIATE_TEST_SUITE_P(Pairs, SettingPairTest,
                         ::testing::Values(PairCase{1, 1, 0, 0}, PairCase{1, 0, 1, 0}, PairCase{0, 1, 0, 1},
                                           PairCase{2, 2, 2, 2}, PairCase{1, 2, 1, 2}, PairCase{0, 0, 0, 0}),
                         [](const auto& info) {
                           return "Pair" + std::to_string(info.param.first) + std::to_string(info.param.second);
                         });

TEST_F(SettingCardTest, RecordThatFailsItsReadBackLeavesTheSettingWordUnwritten) {
  PutDs1991();
  // Data byte 30 of subkey 0 is one of the pair bytes.
  SetFaults(BadCell(0x10 + 30, 0x02));
  int16_t status = 0;
  const Trace trace = Traced([&] { status = WriteSettingCard(Port(), Pairs{}, 0x1234); });
  EXPECT_EQ(status, -3);
  ExpectSessionClosed(trace);
  EXPECT_EQ(SubkeyData(Card(), 1, 0, 2), (Bytes{0x00, 0x00}));
  // 0x50 is subkey 1's data start (0x40 + 0x10) and 0xAF its complement. No write of the word may
  // appear once the record has failed.
  EXPECT_EQ(FindRun(BusScript(trace), {0xCC, 0x99, 0x50, 0xAF}), -1) << "the word was sent";
}

TEST_F(SettingCardTest, WordThatFailsItsReadBackLeavesTheVerifiedRecord) {
  PutDs1991();
  // Data byte 1 of subkey 1 is the low byte of the word, so the record has already passed its
  // read-back.
  SetFaults(BadCell(0x40 + 0x10 + 1, 0x01));
  EXPECT_EQ(WriteSettingCard(Port(), Pairs{}, 0x1234), -3);
  const Bytes stored = SubkeyData(Card(), 0, 0, 48);
  // Card type 13 and tenth setting 10 are stored, with a valid CRC: the record stays complete.
  EXPECT_EQ(stored[1], 13);
  EXPECT_EQ(stored[46], 10);
  EXPECT_EQ(stored[47], Crc(stored, 47));
}

struct OutOfRangeCase {
  const char* name;
  int32_t settingByte10;
  int32_t settingWord;
};

class SettingOutOfRangeTest : public CardExportsTest, public ::testing::WithParamInterface<OutOfRangeCase> {};

// 256 and -1 do not fit the tenth setting's byte, and 65536 and 70000 do not fit the word's 16
// bits. Each is written cut down, differs on read-back, and gives -3.
TEST_P(SettingOutOfRangeTest, ValueThatDoesNotFitItsByteFailsTheReadBack) {
  PutDs1991();
  EXPECT_EQ(WriteSettingCard(Port(), Pairs{}, GetParam().settingWord, GetParam().settingByte10), -3);
}

INSTANTIATE_TEST_SUITE_P(Values, SettingOutOfRangeTest,
                         ::testing::Values(OutOfRangeCase{"SettingByte256", 256, 0x1234},
                                           OutOfRangeCase{"NegativeSettingByte", -1, 0x1234},
                                           OutOfRangeCase{"Word65536", 10, 65536},
                                           OutOfRangeCase{"Word70000", 10, 70000}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every pair is (1, 1), so every stored pair byte becomes 0, yet the caller's array must keep its
// ones. The rewrite works on a copy.
TEST_F(SettingCardTest, LeavesTheCallersPairsAsTheyWere) {
  PutDs1991();
  Pairs pairs{};
  pairs.fill(1);
  const Pairs before = pairs;
  ASSERT_EQ(WriteSettingCard(Port(), pairs, 0), 1);
  EXPECT_EQ(pairs, before);
  EXPECT_EQ(SubkeyData(Card(), 0, 7, 30), Bytes(30, 0x00));
}

}  // namespace
}  // namespace vqtm::test
