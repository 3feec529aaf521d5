// The 23-byte guest card record that a guest card carries at the start of its
// data subkey, and the test by which a card image is taken for one.
//
//   0 SystemByte  1 CardType  2-4 CardRoomNo  5-6 CardId (high first)
//   7 AuxByte1  8 AuxByte2  9-13 StartTime  14-18 EndTime
//   19 RecordCrc (CRC-8 of bytes 0-18)  20-22 CardSerial
//
// The card serial lies outside the CRC, so the locks accept a record whose
// serial was changed alone.
#pragma once

#include <array>
#include <cstdint>

#include "cardlib/CardCells.h"

namespace vqtm::cardlib {

inline constexpr Cell kSystemByte = 1;
inline constexpr int kGuestCardRecordSize = 23;
inline constexpr int kGuestRecordCrcOffset = 19;

// Where the fields start.
inline constexpr int kCardRoomNoOffset = 2;
inline constexpr int kCardIdOffset = 5;  // high byte, then low byte
inline constexpr int kAuxByte1Offset = 7;
inline constexpr int kStartTimeOffset = 9;
inline constexpr int kEndTimeOffset = 14;
inline constexpr int kCardSerialOffset = 20;

using GuestCardRecord = std::array<Cell, kGuestCardRecordSize>;

// Text lengths that the card exports read from their arguments.
inline constexpr int kCardRoomNoChars = 6;
inline constexpr int kCardTimeChars = 10;
inline constexpr int kCardSerialChars = 6;

// The arguments of a guest card write. The two CardId cells are given apart
// because not every card type stores the id high byte first.
struct GuestCardFields {
  int32_t cardType;
  const char* cardRoomNo;  // 6 characters
  Cell cardIdHigh;
  Cell cardIdLow;
  int32_t auxByte1;
  int32_t auxByte2;
  const char* startTime;   // 10 characters "yymmddhhnn"
  const char* endTime;     // 10 characters "yymmddhhnn"
  const char* cardSerial;  // 6 decimal digits
};

// The CardId cells of a 16-bit id, high byte first. An id outside 0..65535 is
// kept whole in the cells so that it cannot compare equal after a write.
inline Cell CardIdHigh(int32_t cardId) { return cardId >> 8; }
inline Cell CardIdLow(int32_t cardId) { return cardId % 256; }

// Builds the record in field order; RecordCrc is computed before the card
// serial is filled. Byte fields keep their argument's value unchanged.
GuestCardRecord BuildGuestCardRecord(const GuestCardFields& fields);

// True when `cells` (at least 20) hold a guest record: the CRC-8 of bytes 0-18
// equals byte 19. No other field is looked at.
bool IsGuestCardRecord(const Cell* cells);

}  // namespace vqtm::cardlib
