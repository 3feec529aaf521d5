// Writing a guest card: the guest record goes into the data subkey of a
// prepared DS1991 under the card password and is verified by reading it back.
#pragma once

#include <cstdint>

namespace vqtm::tmex {

// The work of the export `writekr`; see vqtmexdll.h for its statuses.
int16_t WriteGuestCard(int32_t portNo, int32_t cardType, const char* cardRoomNo, int32_t cardId,
                       int32_t auxByte1, int32_t auxByte2, const char* startTime, const char* endTime,
                       const char* cardSerial);

}  // namespace vqtm::tmex
