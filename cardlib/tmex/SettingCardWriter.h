// Writing setting cards: the 48-byte setting record (card type 13) in the data
// subkey of a prepared DS1991, either with every setting at its default or
// with all settings given, the latter followed by the 16-bit setting word in
// the first two data bytes of subkey 1.
//
// The two exports answer different codes for the same failures on purpose:
// their callers were written against these exact tables.
#pragma once

#include <cstdint>

namespace vqtm::tmex {

// The ten single setting bytes of a setting card, first to tenth.
struct SettingBytes {
  int32_t values[10];
};

// The work of the export `writekrset`; see vqtmexdll.h for its statuses.
int16_t WriteDefaultSettingCard(int32_t portNo, const char* cardRoomNo, int32_t cardId);

// The work of the export `writesetcard`; see vqtmexdll.h for its statuses.
int16_t WriteSettingCard(int32_t portNo, const char* cardRoomNo, int32_t cardId, const uint8_t* settingPairs,
                         const SettingBytes& settingBytes, int32_t settingWord);

}  // namespace vqtm::tmex
