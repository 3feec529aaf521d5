// The clock card: a DS1994 marked by a four-byte header at address 0 and with
// its real-time clock set to a given local date and time. The clock counts
// seconds from 1970-01-01 00:00:00 on the same clock; no time zone applies.
#pragma once

#include <cstdint>

namespace vqtm::tmex {

// Days from 1970-01-01 to the given Gregorian date (1970 or later).
int32_t dayssince1970(int32_t year, int32_t month, int32_t day);

// The work of the export `writeclock`; see vqtmexdll.h for its statuses.
// `clockTime`: twelve decimal digits "yymmddhhnnss", the year being 2000 + yy.
int16_t WriteClockCard(int32_t portNo, const char* clockTime);

}  // namespace vqtm::tmex
