/*
 * Turns card-export text into card bytes one character pair at a time, and card bytes back into
 * two upper-case hex digits.
 */
#include "cardlib/HexRule.h"

#include <cstring>

namespace vqtm::cardlib {

namespace {

char UpperCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

char HexDigit(int32_t halfByte) {
  return static_cast<char>(halfByte <= 9 ? '0' + halfByte : 'A' + halfByte - 10);
}

}  // namespace

int32_t HexCharValue(char c) {
  const int32_t code = static_cast<unsigned char>(c);
  // Upper-casing happens in hextobyte before this runs, so 'a' arrives as 'A' and gives 65 - 55 =
  // 10, while 'G' gives 71 - 55 = 16.
  return (c >= '0' && c <= '9') ? code - 48 : code - 55;
}

int32_t hextobyte(char* text) {
  for (char* c = text; *c != '\0'; ++c) *c = UpperCase(*c);
  // The terminating NUL of an empty text counts as its first character.
  if (std::strlen(text) == 2) return (16 * HexCharValue(text[0]) + HexCharValue(text[1])) & 0xFF;
  return HexCharValue(text[0]) & 0xFF;
}

void bytetohex(int32_t value, char* out) {
  out[0] = HexDigit((value >> 4) & 0x0F);
  out[1] = HexDigit(value & 0x0F);
  out[2] = '\0';
}

void PackHexPairs(const char* text, int pairs, Cell* out) {
  for (int i = 0; i < pairs; ++i) {
    char scratch[3] = {text[2 * i], text[2 * i + 1], '\0'};
    out[i] = hextobyte(scratch);
  }
}

}  // namespace vqtm::cardlib
