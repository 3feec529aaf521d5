// writeroomcard through the real libraries and a virtual encoder: the one-byte
// id of card types 9 and 10, the verified subkey writer, and the statuses that
// differ from writekr.
#include <gtest/gtest.h>

#include "CardExportsTestBase.h"
#include "CardTrace.h"

namespace vqtm::test {
namespace {

using RoomCardTest = CardExportsTest;

// Room, dates, serial and the two zero arguments are fixed, so only the card type and the id
// change between cases.
int16_t WriteRoomCard(int port, int32_t cardType, int32_t cardId) {
  return writeroomcard(port, cardType, "FF1101", cardId, 0, 0, "2501311200", "2502021200", "000123");
}

// byte5 and byte6 are the expected values of data bytes 5 and 6 of subkey 0.
struct CardIdCase {
  int32_t cardType;
  int32_t cardId;
  uint8_t byte5;
  uint8_t byte6;
};

class RoomCardIdTest : public CardExportsTest, public ::testing::WithParamInterface<CardIdCase> {};

// The record is 23 bytes at the start of subkey 0. Byte 1 holds the card type, and the id goes
// into bytes 5 and 6.
TEST_P(RoomCardIdTest, StoresTheIdByCardTypeAndSealsTheChosenForm) {
  PutDs1991();
  ASSERT_EQ(WriteRoomCard(Port(), GetParam().cardType, GetParam().cardId), 1);
  const Bytes data = SubkeyData(Card(), 0, 0, 23);
  EXPECT_EQ(data[1], GetParam().cardType);
  EXPECT_EQ(data[5], GetParam().byte5);
  EXPECT_EQ(data[6], GetParam().byte6);
  // The CRC covers bytes 5 and 6 as written: the card reads as a guest card.
  ASSERT_EQ(readtm(Port()), 1);
  // readtm's image is a leading 0x02 followed by the 23 record bytes exactly as stored.
  Bytes expected = {0x02};
  expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_EQ(CardImage(), expected);
}

// Types 9 and 10 store a one-byte id in byte 5 with byte 6 zero. Every other type stores it high
// byte first: 0x21 becomes 00 21, and 0x1234 becomes 12 34.
INSTANTIATE_TEST_SUITE_P(CardTypes, RoomCardIdTest,
                         ::testing::Values(CardIdCase{9, 0x21, 0x21, 0x00}, CardIdCase{10, 0x21, 0x21, 0x00},
                                           CardIdCase{10, 0xFF, 0xFF, 0x00}, CardIdCase{1, 0x21, 0x00, 0x21},
                                           CardIdCase{8, 0x21, 0x00, 0x21}, CardIdCase{11, 0x1234, 0x12, 0x34}),
                         [](const auto& info) {
                           // Builds names such as Type11Id4660 from the decimal values.
                           return "Type" + std::to_string(info.param.cardType) + "Id" +
                                  std::to_string(info.param.cardId);
                         });

// writeroomcard with card type 1 and id 0x0102 gets the same other arguments as WriteExampleCard's
// writekr call, so the two records must match byte for byte.
TEST_F(RoomCardTest, OtherCardTypesPutTheBytesOfWritekrOnTheCard) {
  PutDs1991();
  ASSERT_EQ(WriteExampleCard(), 1);
  const Bytes byWritekr = SubkeyData(Card(), 0, 0, 23);
  ASSERT_EQ(byWritekr, kExampleRecord);
  // A fresh blank card, so the second write cannot pass on what writekr left behind.
  PutDs1991();
  ASSERT_EQ(WriteRoomCard(Port(), 1, 0x0102), 1);
  EXPECT_EQ(SubkeyData(Card(), 0, 0, 23), byWritekr);
  EXPECT_EQ(Card().subkeys[0].password, CardPassword());
  // The marker sits at data offset 10 of subkey 1 and is 9 bytes long, the same as after writekr.
  EXPECT_EQ(SubkeyData(Card(), 1, 10, 9), SystemMarker());
}

struct TooLargeIdCase {
  int32_t cardType;
  int32_t cardId;
};

class RoomCardTooLargeIdTest : public CardExportsTest, public ::testing::WithParamInterface<TooLargeIdCase> {};

// The id is written cut down to the bytes it has, then the read-back finds something other than
// the requested value and answers -3. The cases are 0x1234 for the one byte of type 9, 256 for
// type 10, and 70000 for the two bytes of type 1.
TEST_P(RoomCardTooLargeIdTest, IdThatDoesNotFitItsBytesFailsTheReadBack) {
  PutDs1991();
  int16_t status = 0;
  const Trace trace = Traced([&] { status = WriteRoomCard(Port(), GetParam().cardType, GetParam().cardId); });
  EXPECT_EQ(status, -3);
  ExpectSessionClosed(trace);
}

INSTANTIATE_TEST_SUITE_P(Ids, RoomCardTooLargeIdTest,
                         ::testing::Values(TooLargeIdCase{9, 0x1234}, TooLargeIdCase{10, 256},
                                           TooLargeIdCase{1, 70000}),
                         [](const auto& info) {
                           return "Type" + std::to_string(info.param.cardType) + "Id" +
                                  std::to_string(info.param.cardId);
                         });

TEST_F(RoomCardTest, RecordWriteBeginsWithItsOwnBusReset) {
  PutDs1991();
  const auto script = BusScript(Traced([&] { ASSERT_EQ(WriteRoomCard(Port(), 1, 0x0102), 1); }));
  // Write SubKey at 0x10 with its complement 0xEF: the start of the record write on subkey 0.
  const long recordWrite = FindRun(script, {0xCC, 0x99, 0x10, 0xEF});
  // At least two entries must come before the run for the reset count to mean anything.
  ASSERT_GE(recordWrite, 2);
  // writekr goes straight on after the preparation's closing reset; here the
  // verified writer adds a resetbus of its own: two resets of two calls each.
  long resets = 0;
  // Counts the uninterrupted reset entries immediately before the Skip ROM of the record write.
  for (long i = recordWrite - 1; i >= 0 && script[static_cast<std::size_t>(i)] == kReset; --i) ++resets;
  EXPECT_EQ(resets, 4);
}

TEST_F(RoomCardTest, OneBadCellInTheRecordIsMinus3) {
  PutDs1991();
  // Data byte 19 of subkey 0 has bit 0x04 flipped, so the verified writer's read-back fails.
  SetFaults(BadCell(0x10 + 19, 0x04));
  int16_t status = 0;
  const Trace trace = Traced([&] { status = WriteRoomCard(Port(), 9, 0x21); });
  EXPECT_EQ(status, -3);
  ExpectSessionClosed(trace);
}

TEST_F(RoomCardTest, DriverErrorStopsTheWriteWithoutReadingBack) {
  PutDs1991();
  // A first, fault-free run measures how many bytes come before the record write. The faulted run
  // on the same kind of card is expected to follow the same script.
  const auto script = BusScript(Traced([&] { ASSERT_EQ(WriteRoomCard(Port(), 1, 0x0102), 1); }));
  const long recordWrite = FindRun(script, {0xCC, 0x99, 0x10, 0xEF});
  ASSERT_GE(recordWrite, 0);
  // Reset entries are not byte exchanges, so only the other entries are counted toward
  // ByteErrorsAfter.
  const long bytesBefore =
      std::count_if(script.begin(), script.begin() + recordWrite, [](int v) { return v != kReset; });
  // The driver fails on the fifth record byte.
  SetFaults(ByteErrorsAfter(static_cast<int>(bytesBefore) + 4 + 8 + 8 + 4));
  int16_t status = 0;
  const Trace trace = Traced([&] { status = WriteRoomCard(Port(), 1, 0x0102); });
  EXPECT_EQ(status, -3);
  ExpectSessionClosed(trace);
  int failedExchanges = 0;
  for (const TraceEntry& e : trace) {
    if (e.call == TraceCall::TouchByte && e.answer < 0) ++failedExchanges;
  }
  // ByteErrorsAfter makes every later byte fail, so exactly one failed exchange shows the writer
  // stopped sending at the first error.
  EXPECT_EQ(failedExchanges, 1) << "sending goes on after a driver error";
  // No Read SubKey of the record (0x66 at 0x10) follows the failed write.
  EXPECT_EQ(FindRun(BusScript(trace), {0xCC, 0x66, 0x10, 0xEF}), -1) << "read back after a failed write";
}

TEST_F(RoomCardTest, MarkerThatDoesNotReadBackIsMinus8AndLeavesTheDataSubkey) {
  PutDs1991();
  // The fault is on the first marker byte, at offset 10 of subkey 1's data.
  SetFaults(BadCell(0x40 + 0x10 + 10, 0x01));
  int16_t status = 0;
  const Trace trace = Traced([&] { status = WriteRoomCard(Port(), 9, 0x21); });
  EXPECT_EQ(status, -8);
  ExpectSessionClosed(trace);
  // The data subkey is still blank, so the marker is written and checked before the record is ever
  // sent.
  EXPECT_EQ(Card().subkeys[0], onewire::Subkey{});
}

}  // namespace
}  // namespace vqtm::test
