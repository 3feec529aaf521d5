#include "cardlib/tmex/vqtmexdll.h"

#include "cardlib/tmex/CardReader.h"
#include "cardlib/tmex/GuestCardWriter.h"

extern "C" {

int16_t writekr(int32_t portNo, int32_t cardType, const char* cardRoomNo, int32_t cardId, int32_t auxByte1,
                int32_t auxByte2, const char* startTime, const char* endTime, const char* cardSerial) {
  return vqtm::tmex::WriteGuestCard(portNo, cardType, cardRoomNo, cardId, auxByte1, auxByte2, startTime,
                                    endTime, cardSerial);
}

int16_t readtm(int32_t portNo) { return vqtm::tmex::ReadCard(portNo); }

int16_t readfulltm(int32_t portNo) { return vqtm::tmex::DumpDataSubkey(portNo); }

int16_t checkcom(int32_t portNo) { return vqtm::tmex::CheckPort(portNo); }

}  // extern "C"
