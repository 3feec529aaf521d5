/*
 * Writes a guest card: the record is built from the export's arguments before any driver call,
 * then a card session checks for a DS1991, prepares it and writes the record into the data subkey,
 * comparing what reads back.
 */
#include "cardlib/tmex/GuestCardWriter.h"

#include "cardlib/GuestCardRecord.h"
#include "cardlib/tmex/CardSession.h"
#include "cardlib/tmex/Ds1991.h"

namespace vqtm::tmex {

namespace {

constexpr int16_t kWritten = kStatusOk;
constexpr int16_t kSetUpFailed = kStatusMinus1;
constexpr int16_t kNotDs1991 = kStatusMinus2;
constexpr int16_t kReadBackDiffers = kStatusMinus3;

using cardlib::GuestCardRecord;
using cardlib::kGuestCardRecordSize;

}  // namespace

int16_t WriteGuestCard(int32_t portNo, int32_t cardType, const char* cardRoomNo, int32_t cardId,
                       int32_t auxByte1, int32_t auxByte2, const char* startTime, const char* endTime,
                       const char* cardSerial) {
  const GuestCardRecord record = cardlib::BuildGuestCardRecord(
      {cardType, cardRoomNo, cardlib::CardIdHigh(cardId), cardlib::CardIdLow(cardId), auxByte1, auxByte2,
       startTime, endTime, cardSerial});
  return RunCardSession(portNo, kSetUpFailed, [&record](const CardSecrets& secrets, TmexSession& session) {
    const int32_t handle = session.Handle();
    // All eight bits count here: a family code with bit 7 set is no DS1991.
    if (readfamily(handle) != kFamilyDs1991) return kNotDs1991;
    if (preparecard(secrets, handle) != 1) return kStatusPreparationFailed;
    // No reset comes in between: the one that ends preparecard starts this Write SubKey, so
    // nothing may touch the bus between the two calls.
    const bool equal =
        WriteDataSubkeyAndReadBack(secrets.cardPassword, handle, record.data(), kGuestCardRecordSize);
    // Closing here is final: Close runs once only, so the session's later destruction sends
    // nothing more.
    session.Close();
    return equal ? kWritten : kReadBackDiffers;
  });
}

}  // namespace vqtm::tmex
