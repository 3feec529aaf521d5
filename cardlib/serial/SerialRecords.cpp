/*
 * Builds the serial library's guest and setting records and sorts a read subkey into guest,
 * setting or unknown. Both builders share one head filler and pack their text through hextoint,
 * whose values are not masked. A cell can therefore exceed 255, while only its low 8 bits reach
 * the card and crc8 masks each cell the same way. ClassifyRecord applies the guest test before the
 * setting test.
 */
#include "cardlib/serial/SerialRecords.h"

#include <cstring>

#include "cardlib/Crc8.h"
#include "cardlib/GuestCardRecord.h"
#include "cardlib/HexRule.h"
#include "cardlib/SettingCardRecord.h"

namespace vqtm::serialcard {
namespace {


// Each character pair goes through a scratch text of its own, so the
// caller's texts are never changed.
void PackPairs(const char* text, int pairs, Cell* out) {
  for (int i = 0; i < pairs; ++i) {
    char scratch[3] = {text[2 * i], text[2 * i + 1], '\0'};
    out[i] = hextoint(scratch);
  }
}

// SystemByte, card type, room number and id: the head both records share.
void FillRecordHead(Cell* record, Cell cardType, const char* cardRoomNo, int32_t cardIdHigh,
                    int32_t cardIdLow) {
  record[0] = cardlib::kSystemByte;
  record[1] = cardType;
  PackPairs(cardRoomNo, cardlib::kCardRoomNoChars / 2, record + cardlib::kCardRoomNoOffset);
  record[cardlib::kCardIdOffset] = cardIdHigh;
  record[cardlib::kCardIdOffset + 1] = cardIdLow;
}

}  // namespace

int32_t hextoint(char* text) {
  // Only the first two characters are upper-cased, stopping at a NUL, which covers everything the
  // pair scratch texts hold.
  for (int i = 0; i < 2 && text[i] != '\0'; ++i) {
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
  }
  if (std::strlen(text) == 2) return 16 * cardlib::HexCharValue(text[0]) + cardlib::HexCharValue(text[1]);
  return cardlib::HexCharValue(text[0]);
}

SerialGuestRecord BuildGuestRecord(int32_t cardType, const char* cardRoomNo, int32_t cardIdHigh,
                                   int32_t cardIdLow, const char* startTime, const char* endTime) {
  SerialGuestRecord record{};
  // The zero-initialised array leaves aux bytes 7 and 8 at 0.
  FillRecordHead(record.data(), cardType, cardRoomNo, cardIdHigh, cardIdLow);
  PackPairs(startTime, cardlib::kCardTimeChars / 2, record.data() + cardlib::kStartTimeOffset);
  PackPairs(endTime, cardlib::kCardTimeChars / 2, record.data() + cardlib::kEndTimeOffset);
  record[cardlib::kGuestRecordCrcOffset] = cardlib::crc8(record.data(), cardlib::kGuestRecordCrcOffset);
  return record;
}

SerialSettingRecord BuildSettingRecord(const char* cardRoomNo, int32_t cardIdHigh, int32_t cardIdLow) {
  SerialSettingRecord record{};
  FillRecordHead(record.data(), cardlib::kSettingCardType, cardRoomNo, cardIdHigh, cardIdLow);
  record[cardlib::kDefaultSettingOffset] = cardlib::kDefaultSetting;
  record[cardlib::kSettingRecordCrcOffset] =
      cardlib::crc8(record.data(), cardlib::kSettingRecordCrcOffset);
  return record;
}

RecordKind ClassifyRecord(const SubkeyData& data) {
  const Cell cardType = data[1];
  // Even when bytes 0-18 happen to pass the guest CRC, a setting record has type 13, which lies
  // outside 1..6, so it falls through to the setting test.
  if (cardlib::IsGuestCardRecord(data.data()) && cardType >= 1 && cardType <= kHighestGuestCardType) {
    return RecordKind::Guest;
  }
  if (cardlib::IsSettingCardRecord(data.data())) return RecordKind::Setting;
  return RecordKind::Unknown;
}

}  // namespace vqtm::serialcard
