// Formatting a DS1991: a password of the caller's on subkeys 0 and 2, the
// marker password on subkey 1 and the system marker under it. The next guest
// or setting card write puts the card password back on the data subkey.
#pragma once

#include <cstdint>

namespace vqtm::tmex {

// The work of the export `formattm`; see vqtmexdll.h for its statuses.
int16_t FormatCard(int32_t portNo, const uint8_t* newPassword);

}  // namespace vqtm::tmex
