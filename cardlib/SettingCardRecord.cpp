/*
 * Recognises a setting record by its CRC-8 over bytes 0-46 and by its card type.
 */
#include "cardlib/SettingCardRecord.h"

#include "cardlib/Crc8.h"

namespace vqtm::cardlib {

bool IsSettingCardRecord(const Cell* cells) {
  return crc8(cells, kSettingRecordCrcOffset) == cells[kSettingRecordCrcOffset] &&
         cells[1] == kSettingCardType;
}

}  // namespace vqtm::cardlib
