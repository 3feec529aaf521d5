#include "cardlib/Crc8.h"

#include <array>

namespace vqtm::cardlib {

namespace {

using Crc8Table = std::array<int32_t, 256>;

constexpr Crc8Table DallasTable() {
  Crc8Table table{};
  for (int32_t index = 0; index < 256; ++index) {
    int32_t crc = index;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0x8C : crc >> 1;
    table[static_cast<std::size_t>(index)] = crc;
  }
  return table;
}

}  // namespace

int32_t crc8(const Cell* cells, int32_t count) {
  // Filled in this frame on every call rather than kept process-wide.
  constexpr Crc8Table table = DallasTable();
  int32_t crc = 0;
  for (int32_t i = 0; i < count; ++i) crc = table[static_cast<std::size_t>((crc ^ cells[i]) & 0xFF)];
  return crc;
}

}  // namespace vqtm::cardlib
