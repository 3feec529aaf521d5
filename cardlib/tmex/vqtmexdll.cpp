/*
 * C entry points of the library. Each forwards its arguments to one function in vqtm::tmex and
 * answers that function's status unchanged. Only writesetcard reshapes its arguments first,
 * gathering its ten setting bytes into a SettingBytes.
 */
#include "cardlib/tmex/vqtmexdll.h"

#include "cardlib/tmex/CardCipher.h"
#include "cardlib/tmex/CardFormatter.h"
#include "cardlib/tmex/CardReader.h"
#include "cardlib/tmex/ClockCard.h"
#include "cardlib/tmex/GuestCardWriter.h"
#include "cardlib/tmex/RecordCard.h"
#include "cardlib/tmex/RoomCardWriter.h"
#include "cardlib/tmex/SettingCardWriter.h"
#include "cardlib/tmex/SubkeyDataWriter.h"

extern "C" {

int16_t writekr(int32_t portNo, int32_t cardType, const char* cardRoomNo, int32_t cardId, int32_t auxByte1,
                int32_t auxByte2, const char* startTime, const char* endTime, const char* cardSerial) {
  // The status table of vqtmexdll.h is kept in WriteGuestCard's own constants.
  return vqtm::tmex::WriteGuestCard(portNo, cardType, cardRoomNo, cardId, auxByte1, auxByte2, startTime,
                                    endTime, cardSerial);
}

int16_t readtm(int32_t portNo) { return vqtm::tmex::ReadCard(portNo); }

int16_t readfulltm(int32_t portNo) { return vqtm::tmex::DumpDataSubkey(portNo); }

int16_t checkcom(int32_t portNo) { return vqtm::tmex::CheckPort(portNo); }

int16_t writeroomcard(int32_t portNo, int32_t cardType, const char* cardRoomNo, int32_t cardId, int32_t auxByte1,
                      int32_t auxByte2, const char* startTime, const char* endTime, const char* cardSerial) {
  // Same arguments as writekr; the one-byte id of card types 9 and 10 and the verified writer are
  // handled inside WriteRoomCard.
  return vqtm::tmex::WriteRoomCard(portNo, cardType, cardRoomNo, cardId, auxByte1, auxByte2, startTime, endTime,
                                   cardSerial);
}

int16_t writekrset(int32_t portNo, const char* cardRoomNo, int32_t cardId) {
  // Only room and id vary: every setting takes its default.
  return vqtm::tmex::WriteDefaultSettingCard(portNo, cardRoomNo, cardId);
}

int16_t writesetcard(int32_t portNo, const char* cardRoomNo, int32_t cardId, const uint8_t* settingPairs,
                     int32_t settingByte1, int32_t settingByte2, int32_t settingByte3, int32_t settingByte4,
                     int32_t settingByte5, int32_t settingByte6, int32_t settingByte7, int32_t settingByte8,
                     int32_t settingByte9, int32_t settingByte10, int32_t settingWord) {
  // settingByte1 to settingByte10 become values[0] to values[9] in order, and FullRecord copies
  // them to record bytes 37 to 46.
  const vqtm::tmex::SettingBytes settingBytes = {{settingByte1, settingByte2, settingByte3, settingByte4,
                                                  settingByte5, settingByte6, settingByte7, settingByte8,
                                                  settingByte9, settingByte10}};
  return vqtm::tmex::WriteSettingCard(portNo, cardRoomNo, cardId, settingPairs, settingBytes, settingWord);
}

int16_t formattm(int32_t portNo, const uint8_t* newPassword) { return vqtm::tmex::FormatCard(portNo, newPassword); }

// subkeyNo and dataLen are passed whole; WriteSubkeyData reduces each to its low 16 bits, signed.
int16_t Write1991Data(int32_t portNo, int32_t subkeyNo, const char* hexData, int32_t dataLen) {
  return vqtm::tmex::WriteSubkeyData(portNo, subkeyNo, hexData, dataLen);
}

int16_t writeclock(int32_t portNo, const char* clockTime) { return vqtm::tmex::WriteClockCard(portNo, clockTime); }

// readrecord and EmptyRecord both reach the DS1996 through RunMemoryCardSession, so they share its
// set-up and family statuses.
int16_t readrecord(int32_t portNo) { return vqtm::tmex::ReadRecordCard(portNo); }

int16_t EmptyRecord(int32_t portNo) { return vqtm::tmex::EmptyRecordCard(portNo); }

int16_t JiaMi_wqn3(const char* hexIn, char* hexOut, int32_t rounds) {
  // Unlike every other export, these two take no port number.
  return vqtm::tmex::Encipher(hexIn, hexOut, rounds);
}

int16_t JieMi_wqn3(const char* hexIn, char* hexOut, int32_t rounds) {
  return vqtm::tmex::Decipher(hexIn, hexOut, rounds);
}

}  // extern "C"
