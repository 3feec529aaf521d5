// Writing a room card: the guest record of writekr, except that card types 9
// and 10 carry a one-byte id followed by a zero, and that the record goes
// through the verified subkey writer, which stops at the first driver error.
#pragma once

#include <cstdint>

namespace vqtm::tmex {

// The work of the export `writeroomcard`; see vqtmexdll.h for its statuses.
int16_t WriteRoomCard(int32_t portNo, int32_t cardType, const char* cardRoomNo, int32_t cardId,
                      int32_t auxByte1, int32_t auxByte2, const char* startTime, const char* endTime,
                      const char* cardSerial);

}  // namespace vqtm::tmex
