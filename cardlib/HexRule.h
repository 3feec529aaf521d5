// The hex rule that turns the text arguments of the card exports into card
// bytes (decimal digit texts become packed BCD), and the way back to text.
//
// The rule is deliberately lenient: characters that are not hex digits are not
// refused but converted by the same arithmetic, because cards written that way
// are already in the field and the locks read them as they are.
#pragma once

#include <cstdint>

#include "cardlib/CardCells.h"

namespace vqtm::cardlib {

// Value of one character under the hex rule: c - 48 for the ten decimal
// digits, c - 55 for everything else (no validation).
int32_t HexCharValue(char c);

// Upper-cases the NUL-terminated `text` in place, then converts it: two
// characters give 16 * value(first) + value(second), any other length gives
// value(first) alone; both modulo 256. A character's value is c - 48 for the
// ten decimal digits and c - 55 for everything else.
int32_t hextobyte(char* text);

// Writes the two upper-case hex digits of the low 8 bits of `value` and a NUL
// into `out` (at least 3 bytes).
void bytetohex(int32_t value, char* out);

// Converts `pairs` character pairs of `text` into `pairs` cells, each pair
// through a private scratch copy so the caller's text stays as it was. Exactly
// 2 * `pairs` characters are read; no terminator is looked for.
void PackHexPairs(const char* text, int pairs, Cell* out);

}  // namespace vqtm::cardlib
