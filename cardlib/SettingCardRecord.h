// The 48-byte setting card record (CardType 13) that a setting card carries at
// the start of its data subkey, sealed by a CRC-8 of bytes 0-46 in byte 47.
#pragma once

#include <cstdint>

#include "cardlib/CardCells.h"

namespace vqtm::cardlib {

inline constexpr int kSettingCardRecordSize = 48;
inline constexpr int kSettingRecordCrcOffset = 47;
inline constexpr Cell kSettingCardType = 13;
// A setting record starts with the guest record's head: room number at 2,
// card id at 5. Of the default settings only the fifth setting byte is not 0.
inline constexpr int kDefaultSettingOffset = 41;
inline constexpr Cell kDefaultSetting = 0x1F;

// True when `cells` (at least 48) hold a setting record: the CRC-8 of bytes
// 0-46 equals byte 47 and the card type is 13.
bool IsSettingCardRecord(const Cell* cells);

}  // namespace vqtm::cardlib
