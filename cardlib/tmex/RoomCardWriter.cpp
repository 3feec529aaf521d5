#include "cardlib/tmex/RoomCardWriter.h"

#include "cardlib/GuestCardRecord.h"
#include "cardlib/tmex/CardSession.h"
#include "cardlib/tmex/Ds1991.h"

namespace vqtm::tmex {

namespace {

constexpr int16_t kWritten = kStatusOk;
// Unlike writekr, an empty bus counts with the set-up failures here.
constexpr int16_t kSetUpFailedOrNoButton = kStatusMinus1;
constexpr int16_t kNotDs1991 = kStatusMinus2;
constexpr int16_t kWriteFailed = kStatusMinus3;

using cardlib::Cell;
using cardlib::GuestCardRecord;

bool HasOneByteId(int32_t cardType) { return cardType == 9 || cardType == 10; }

// The id of card types 9 and 10 is one byte: a larger value stays whole in
// its cell, so that it cannot compare equal after the write.
Cell CardIdByte5(int32_t cardType, int32_t cardId) {
  return HasOneByteId(cardType) ? cardId : cardlib::CardIdHigh(cardId);
}
Cell CardIdByte6(int32_t cardType, int32_t cardId) {
  return HasOneByteId(cardType) ? 0 : cardlib::CardIdLow(cardId);
}

}  // namespace

int16_t WriteRoomCard(int32_t portNo, int32_t cardType, const char* cardRoomNo, int32_t cardId,
                      int32_t auxByte1, int32_t auxByte2, const char* startTime, const char* endTime,
                      const char* cardSerial) {
  const GuestCardRecord record = cardlib::BuildGuestCardRecord(
      {cardType, cardRoomNo, CardIdByte5(cardType, cardId), CardIdByte6(cardType, cardId), auxByte1, auxByte2,
       startTime, endTime, cardSerial});
  return RunCardSession(
      portNo, kSetUpFailedOrNoButton, [&record](const CardSecrets& secrets, TmexSession& session) {
        const int32_t handle = session.Handle();
        const int16_t family = readfamily(handle);
        if (family == kEmptyBus) return kSetUpFailedOrNoButton;
        if (family != kFamilyDs1991) return kNotDs1991;
        if (preparecard(secrets, handle) != 1) return kStatusPreparationFailed;
        const int written = writesubkey(secrets.cardPassword, handle, kDataSubkey, 0,
                                        cardlib::kGuestCardRecordSize, record.data());
        session.Close();
        return written == 1 ? kWritten : kWriteFailed;
      });
}

}  // namespace vqtm::tmex
