/*
 * Checks the 23-cell guest card record builder and the guest and setting record recognisers
 * against worked values. The first 19 cells are sealed by their Crc8 in cell 19, and the card
 * serial sits in cells 20 to 22, outside that seal. Further cases cover how the builder reads its
 * texts and keeps values too wide for a byte.
 */
#include "cardlib/GuestCardRecord.h"

#include <gtest/gtest.h>

#include <string>

#include "cardlib/Crc8.h"
#include "cardlib/SettingCardRecord.h"

namespace vqtm::cardlib {
namespace {

// The default id 0x0102 splits through CardIdHigh and CardIdLow into cells 0x01 and 0x02 at cells
// 5 and 6; the two zeros after them land in cells 7 and 8, and the serial "000123" packs to 0x00,
// 0x01, 0x23.
GuestCardFields ExampleFields(int32_t cardId = 0x0102, const char* serial = "000123") {
  return GuestCardFields{1,          "FF1101",     CardIdHigh(cardId), CardIdLow(cardId), 0, 0,
                         "2501311200", "2502021200", serial};
}

TEST(GuestCardRecord, BuildsTheExampleRecordWithCrc92) {
  const GuestCardRecord expected = {0x01, 0x01, 0xFF, 0x11, 0x01, 0x01, 0x02, 0x00, 0x00, 0x25, 0x01, 0x31,
                                    0x12, 0x00, 0x25, 0x02, 0x02, 0x12, 0x00, 0x92, 0x00, 0x01, 0x23};
  EXPECT_EQ(BuildGuestCardRecord(ExampleFields()), expected);
}

TEST(GuestCardRecord, CardSerialLiesOutsideTheCrc) {
  const GuestCardRecord first = BuildGuestCardRecord(ExampleFields(0x0102, "000123"));
  const GuestCardRecord second = BuildGuestCardRecord(ExampleFields(0x0102, "987654"));
  // Only the serial differs between the two builds, so cell 19 and every cell before it must
  // match: the CRC covers cells 0 to 18 alone.
  EXPECT_EQ(second[19], first[19]);
  EXPECT_EQ(second[20], 0x98);
  EXPECT_EQ(second[21], 0x76);
  EXPECT_EQ(second[22], 0x54);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(second[i], first[i]) << "byte " << i;
}

TEST(GuestCardRecord, StoresCardIdHighByteFirst) {
  const GuestCardRecord record = BuildGuestCardRecord(ExampleFields(0x1234));
  EXPECT_EQ(record[5], 0x12);
  EXPECT_EQ(record[6], 0x34);
  // Whatever the id, cell 19 is the Crc8 of the 19 cells before it.
  EXPECT_EQ(record[19], crc8(record.data(), 19));
}

TEST(GuestCardRecord, KeepsAnIdTooWideForTwoBytesWhole) {
  // 70000 = 0x11170: the high cell holds 0x111, which no card byte can hold.
  const GuestCardRecord record = BuildGuestCardRecord(ExampleFields(70000));
  // CardIdHigh gives 70000 / 256 = 273 = 0x111, stored uncut, and the low cell is 70000 % 256 =
  // 0x70.
  EXPECT_EQ(record[5], 0x111);
  EXPECT_EQ(record[6], 70000 % 256);
}

TEST(GuestCardRecord, ReadsTextsForTheirLengthWithoutChangingThem) {
  // Texts with no terminator where the record ends, and lower-case F padding.
  std::string room = "ff1101XYZ";
  std::string start = "2501311200####";
  GuestCardFields fields = ExampleFields();
  fields.cardRoomNo = room.data();
  fields.startTime = start.data();
  const GuestCardRecord record = BuildGuestCardRecord(fields);
  // Only six room characters and ten start characters are read, so the XYZ and # tails never reach
  // the record; lower-case ff still packs to 0xFF, and the caller's texts are not upper-cased in
  // place.
  EXPECT_EQ(record[2], 0xFF);
  EXPECT_EQ(record[4], 0x01);
  EXPECT_EQ(record[13], 0x00);
  EXPECT_EQ(room, "ff1101XYZ");
  EXPECT_EQ(start, "2501311200####");
}

TEST(GuestCardRecord, IsRecognisedByItsCrcAlone) {
  GuestCardRecord record = BuildGuestCardRecord(ExampleFields());
  EXPECT_TRUE(IsGuestCardRecord(record.data()));
  record[22] = 0x77;  // serial is outside the seal
  EXPECT_TRUE(IsGuestCardRecord(record.data()));
  record[3] ^= 0x01;
  EXPECT_FALSE(IsGuestCardRecord(record.data()));
}

TEST(GuestCardRecord, NegativeCrcCellNeverMatches) {
  GuestCardRecord record = BuildGuestCardRecord(ExampleFields());
  // The cell now holds the CRC minus 256. IsGuestCardRecord compares the whole cell, so the record
  // is refused even though its low eight bits still match.
  record[19] = record[19] - 256;  // same low 8 bits, read as a failed exchange
  EXPECT_FALSE(IsGuestCardRecord(record.data()));
}

TEST(SettingCardRecord, NeedsItsCrcAndCardType13) {
  Cell cells[kSettingCardRecordSize] = {};
  cells[0] = kSystemByte;
  cells[1] = kSettingCardType;
  cells[41] = 0x1F;
  cells[47] = crc8(cells, 47);
  EXPECT_TRUE(IsSettingCardRecord(cells));
  // Card type 12 with a freshly computed CRC at cell 47 must still be refused, so the type is
  // checked apart from the CRC.
  cells[1] = 12;
  cells[47] = crc8(cells, 47);
  EXPECT_FALSE(IsSettingCardRecord(cells)) << "CRC good, card type not 13";
  cells[1] = kSettingCardType;
  cells[47] ^= 0x40;
  EXPECT_FALSE(IsSettingCardRecord(cells)) << "card type good, CRC bad";
}

}  // namespace
}  // namespace vqtm::cardlib
