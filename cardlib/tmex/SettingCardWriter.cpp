/*
 * Builds a setting record of card type 13 and writes it into the data subkey of a prepared DS1991.
 * RecordHead fills the system byte, type, room and id, and DefaultRecord or FullRecord adds the
 * settings. Seal then stores a CRC-8 of every byte before the CRC offset, so it must come last.
 * WriteSettingCard also writes the setting word into subkey 1 under the marker password, but only
 * once the record has been written.
 */
#include "cardlib/tmex/SettingCardWriter.h"

#include <array>

#include "cardlib/Crc8.h"
#include "cardlib/GuestCardRecord.h"
#include "cardlib/HexRule.h"
#include "cardlib/SettingCardRecord.h"
#include "cardlib/tmex/CardSession.h"
#include "cardlib/tmex/Ds1991.h"

namespace vqtm::tmex {

namespace {

using cardlib::Cell;
using SettingCardRecord = std::array<Cell, cardlib::kSettingCardRecordSize>;

// Fifteen pairs take bytes 7 to 36, so the ten single setting bytes follow at 37 to 46.
constexpr int kPairsOffset = 7;
constexpr int kPairCount = 15;
constexpr int kBytesOffset = 37;
constexpr int kSettingByteCount = 10;

// writekrset
constexpr int16_t kDefaultNotDs1991 = kStatusMinus1;
constexpr int16_t kDefaultSetUpFailed = kStatusMinus2;
constexpr int16_t kDefaultReadBackDiffers = kStatusMinus3;
// writesetcard
constexpr int16_t kSettingNoButton = kStatusMinus1;
constexpr int16_t kSettingWriteFailed = kStatusMinus3;
// writesetcard answers -4 both when adapter set-up fails and when a button of another family is
// found.
constexpr int16_t kSettingSetUpFailedOrWrongFamily = kStatusNoSession;

// Type, room and id; the settings and the CRC are the caller's to add. An id
// outside 0..65535 stays whole in its cells and fails the read-back.
SettingCardRecord RecordHead(const char* cardRoomNo, int32_t cardId) {
  // Value-initialised, so every byte not set below is 0 when the CRC is taken.
  SettingCardRecord record{};
  record[0] = cardlib::kSystemByte;
  record[1] = cardlib::kSettingCardType;
  cardlib::PackHexPairs(cardRoomNo, cardlib::kCardRoomNoChars / 2, &record[cardlib::kCardRoomNoOffset]);
  record[cardlib::kCardIdOffset] = cardlib::CardIdHigh(cardId);
  record[cardlib::kCardIdOffset + 1] = cardlib::CardIdLow(cardId);
  return record;
}

void Seal(SettingCardRecord& record) {
  record[cardlib::kSettingRecordCrcOffset] = cardlib::crc8(record.data(), cardlib::kSettingRecordCrcOffset);
}

SettingCardRecord DefaultRecord(const char* cardRoomNo, int32_t cardId) {
  SettingCardRecord record = RecordHead(cardRoomNo, cardId);
  record[cardlib::kDefaultSettingOffset] = cardlib::kDefaultSetting;
  Seal(record);
  return record;
}

// A pair of two ones means "not set" to the lock and is stored as two zeros.
SettingCardRecord FullRecord(const char* cardRoomNo, int32_t cardId, const uint8_t* settingPairs,
                             const SettingBytes& settingBytes) {
  SettingCardRecord record = RecordHead(cardRoomNo, cardId);
  for (int pair = 0; pair < kPairCount; ++pair) {
    const uint8_t first = settingPairs[2 * pair];
    const uint8_t second = settingPairs[2 * pair + 1];
    // Example: (1,1) is stored as (0,0), while (1,0) and (0,1) stay as given.
    const bool unset = first == 1 && second == 1;
    record[kPairsOffset + 2 * pair] = unset ? 0 : first;
    record[kPairsOffset + 2 * pair + 1] = unset ? 0 : second;
  }
  // A value beyond one byte stays whole in its cell and fails the read-back, as the id does.
  for (int i = 0; i < kSettingByteCount; ++i) record[kBytesOffset + i] = settingBytes.values[i];
  Seal(record);
  return record;
}

}  // namespace

int16_t WriteDefaultSettingCard(int32_t portNo, const char* cardRoomNo, int32_t cardId) {
  const SettingCardRecord record = DefaultRecord(cardRoomNo, cardId);
  return RunCardSession(portNo, kDefaultSetUpFailed, [&record](const CardSecrets& secrets, TmexSession& session) {
    const int32_t handle = session.Handle();
    // Only the low 7 bits of the family code count here.
    if (checkfamily(kFamilyDs1991, handle) != 1) return kDefaultNotDs1991;
    if (preparecard(secrets, handle) != 1) return kStatusPreparationFailed;
    // A driver error during the write shows up only as a read-back difference, so it also answers
    // -3.
    const bool equal =
        WriteDataSubkeyAndReadBack(secrets.cardPassword, handle, record.data(), static_cast<int>(record.size()));
    session.Close();
    return equal ? kStatusOk : kDefaultReadBackDiffers;
  });
}

int16_t WriteSettingCard(int32_t portNo, const char* cardRoomNo, int32_t cardId, const uint8_t* settingPairs,
                         const SettingBytes& settingBytes, int32_t settingWord) {
  const SettingCardRecord record = FullRecord(cardRoomNo, cardId, settingPairs, settingBytes);
  // High byte first; a word beyond 16 bits stays whole and fails the read-back.
  const std::array<Cell, 2> word = {cardlib::CardIdHigh(settingWord), cardlib::CardIdLow(settingWord)};
  return RunCardSession(
      portNo, kSettingSetUpFailedOrWrongFamily,
      [&record, &word](const CardSecrets& secrets, TmexSession& session) {
        const int32_t handle = session.Handle();
        // All eight bits of the family code count here.
        const int16_t family = readfamily(handle);
        // An empty bus answers -1, a different code from the set-up failure.
        if (family == kEmptyBus) return kSettingNoButton;
        if (family != kFamilyDs1991) return kSettingSetUpFailedOrWrongFamily;
        if (preparecard(secrets, handle) != 1) return kStatusPreparationFailed;
        // A failed record write returns at once, leaving subkey 1 untouched.
        if (writesubkey(secrets.cardPassword, handle, kDataSubkey, 0, static_cast<int>(record.size()),
                        record.data()) != 1) {
          return kSettingWriteFailed;
        }
        // Two bytes at offset 0 of subkey 1 leave the system marker at offset 10 in place.
        const int wordWritten = writesubkey(secrets.markerPassword, handle, kMarkerSubkey, 0,
                                            static_cast<int>(word.size()), word.data());
        session.Close();
        return wordWritten == 1 ? kStatusOk : kSettingWriteFailed;
      });
}

}  // namespace vqtm::tmex
