/*
 * Fills a guest card record cell by cell from the fields of a write, packing the text fields
 * through the shared hex rule, and recognises a card image by recomputing its CRC-8 over bytes
 * 0-18.
 */
#include "cardlib/GuestCardRecord.h"

#include "cardlib/Crc8.h"
#include "cardlib/HexRule.h"

namespace vqtm::cardlib {

GuestCardRecord BuildGuestCardRecord(const GuestCardFields& fields) {
  GuestCardRecord record{};
  record[0] = kSystemByte;
  record[1] = fields.cardType;
  PackHexPairs(fields.cardRoomNo, kCardRoomNoChars / 2, &record[kCardRoomNoOffset]);
  record[kCardIdOffset] = fields.cardIdHigh;
  record[kCardIdOffset + 1] = fields.cardIdLow;
  record[kAuxByte1Offset] = fields.auxByte1;
  record[kAuxByte1Offset + 1] = fields.auxByte2;
  PackHexPairs(fields.startTime, kCardTimeChars / 2, &record[kStartTimeOffset]);
  PackHexPairs(fields.endTime, kCardTimeChars / 2, &record[kEndTimeOffset]);
  record[kGuestRecordCrcOffset] = crc8(record.data(), kGuestRecordCrcOffset);
  PackHexPairs(fields.cardSerial, kCardSerialChars / 2, &record[kCardSerialOffset]);
  return record;
}

bool IsGuestCardRecord(const Cell* cells) {
  // crc8 only yields 0..255, so a failed read, which leaves a negative cell in byte 19, never
  // passes this test.
  return crc8(cells, kGuestRecordCrcOffset) == cells[kGuestRecordCrcOffset];
}

}  // namespace vqtm::cardlib
