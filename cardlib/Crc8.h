// The Dallas/Maxim 1-Wire CRC-8 that seals every card record.
#pragma once

#include <cstdint>

#include "cardlib/CardCells.h"

namespace vqtm::cardlib {

// CRC-8 (x^8 + x^5 + x^4 + 1, reflected, initial 0, no final inversion) of the
// low 8 bits of the first `count` cells; 0 when `count` is 0 or less. Keeps no
// state: the lookup table lives in the call's own frame, so the function needs
// no initialisation and no lock and may run on any thread.
int32_t crc8(const Cell* cells, int32_t count);

}  // namespace vqtm::cardlib
