// The records that the serial-adapter card library writes and recognises:
// the first 20 bytes of the guest card record (it never writes or reads the
// card serial) and the setting card record with default settings, both as
// one 32-bit cell per byte.
#pragma once

#include <array>
#include <cstdint>

#include "cardlib/CardCells.h"

namespace vqtm::serialcard {

using cardlib::Cell;

inline constexpr int kGuestRecordBytes = 20;
inline constexpr int kSettingRecordBytes = 48;
inline constexpr int kSubkeyDataBytes = 48;
// The largest card type writekr writes and readtm takes for a guest card.
inline constexpr int32_t kHighestGuestCardType = 6;

using SerialGuestRecord = std::array<Cell, kGuestRecordBytes>;
using SerialSettingRecord = std::array<Cell, kSettingRecordBytes>;
using SubkeyData = std::array<Cell, kSubkeyDataBytes>;

// Two characters to a value: both upper-cased in place, then 16 * v(first) +
// v(second), or v(first) alone when a NUL is among them; v(c) is c - 48 for a
// decimal digit and c - 55 otherwise. Unlike the shared hex rule the value is
// not cut to 8 bits (G0 gives 256, an empty text -55).
int32_t hextoint(char* text);

// The guest record with its CRC: SystemByte, cardType, the six characters of
// cardRoomNo, the two id bytes, two zero aux bytes, the ten characters of each
// time, and the CRC-8 of bytes 0-18 in byte 19.
SerialGuestRecord BuildGuestRecord(int32_t cardType, const char* cardRoomNo, int32_t cardIdHigh,
                                   int32_t cardIdLow, const char* startTime, const char* endTime);

// The setting record with default settings: type 13, room and id as above,
// every setting 0 except byte 41 (0x1F), and the CRC-8 of bytes 0-46 in byte 47.
SerialSettingRecord BuildSettingRecord(const char* cardRoomNo, int32_t cardIdHigh, int32_t cardIdLow);

enum class RecordKind { Guest, Setting, Unknown };

// What a data subkey read holds, tested in this order: a guest record (CRC of
// bytes 0-18 in byte 19 and card type 1..6), then a setting record (type 13
// and CRC of bytes 0-46 in byte 47).
RecordKind ClassifyRecord(const SubkeyData& data);

}  // namespace vqtm::serialcard
