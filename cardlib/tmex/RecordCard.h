// The record card: a DS1996 on which the lock keeps an eight-byte header and
// eight-byte entries from address 0. The library gives the bytes no meaning;
// it copies them into the card image file, or overwrites the start of the
// card with the empty pattern (the byte at address k is k).
#pragma once

#include <cstdint>

namespace vqtm::tmex {

// The work of the exports `readrecord` and `EmptyRecord`; see vqtmexdll.h for
// their statuses.
int16_t ReadRecordCard(int32_t portNo);
int16_t EmptyRecordCard(int32_t portNo);

}  // namespace vqtm::tmex
