// Reading cards into the card image file, and the port test. Each call reads
// the card first and writes the image only once the data are accepted.
#pragma once

#include <cstdint>

namespace vqtm::tmex {

// The work of the exports `readtm`, `readfulltm` and `checkcom`; see
// vqtmexdll.h for their statuses.
int16_t ReadCard(int32_t portNo);
int16_t DumpDataSubkey(int32_t portNo);
int16_t CheckPort(int32_t portNo);

}  // namespace vqtm::tmex
