// Card bytes as the card code handles them: one signed 32-bit cell per byte.
//
// A cell that carries a card byte holds 0..255; a byte read from a button is
// the driver's 16-bit answer widened with its sign, so a failed read shows as
// a negative cell and never compares equal to a byte that was written. Only
// the low 8 bits of a cell travel to a button or into a file.
#pragma once

#include <cstdint>

namespace vqtm::cardlib {

using Cell = int32_t;

// The value that travels to a button or into a file.
inline uint8_t LowByte(Cell cell) { return static_cast<uint8_t>(cell & 0xFF); }

}  // namespace vqtm::cardlib
