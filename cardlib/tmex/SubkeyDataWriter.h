// Writing raw bytes, sealed by their CRC-8, to the start of any DS1991
// subkey's data area under the installation's fixed subkey password. The card
// is not prepared and the system marker is not looked at: this serves buttons
// that are not cards of this system.
#pragma once

#include <cstdint>

namespace vqtm::tmex {

// The work of the export `Write1991Data`; see vqtmexdll.h for its statuses.
int16_t WriteSubkeyData(int32_t portNo, int32_t subkeyNo, const char* hexData, int32_t dataLen);

}  // namespace vqtm::tmex
