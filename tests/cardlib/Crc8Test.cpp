#include "cardlib/Crc8.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace vqtm::cardlib {
namespace {

// Bitwise reference of the 1-Wire CRC, independent of the table.
int32_t BitwiseCrc8(const std::vector<Cell>& cells) {
  int32_t crc = 0;
  for (Cell cell : cells) {
    int32_t byte = cell & 0xFF;
    for (int bit = 0; bit < 8; ++bit) {
      const bool mix = ((crc ^ byte) & 1) != 0;
      crc >>= 1;
      if (mix) crc ^= 0x8C;
      byte >>= 1;
    }
  }
  return crc;
}

TEST(Crc8, OfNoCellsIsZero) {
  const std::array<Cell, 1> cells = {0x55};
  EXPECT_EQ(crc8(cells.data(), 0), 0);
  EXPECT_EQ(crc8(cells.data(), -5), 0);
}

TEST(Crc8, OfTheDigitsOneToNineIsA1) {
  const std::array<Cell, 9> digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(crc8(digits.data(), 9), 0xA1);
}

TEST(Crc8, ValidRomNumberLeavesZero) {
  // A 1-Wire ROM number ends with the CRC of its first seven bytes, so the CRC
  // over all eight is 0 (the example of the 1-Wire application note).
  const std::array<Cell, 8> rom = {0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xA2};
  EXPECT_EQ(crc8(rom.data(), 7), 0xA2);
  EXPECT_EQ(crc8(rom.data(), 8), 0);
}

TEST(Crc8, UsesOnlyTheLowEightBitsOfACell) {
  const std::array<Cell, 3> plain = {0x12, 0x34, 0xFF};
  const std::array<Cell, 3> wide = {0x112, 0x7FFF0034, -1};
  EXPECT_EQ(crc8(wide.data(), 3), crc8(plain.data(), 3));
}

TEST(Crc8, MatchesTheBitwiseDefinitionForEveryByte) {
  for (Cell value = 0; value < 256; ++value) {
    const std::vector<Cell> cells = {0x5A, value, 0xC3};
    ASSERT_EQ(crc8(cells.data(), 3), BitwiseCrc8(cells)) << "byte " << value;
  }
}

}  // namespace
}  // namespace vqtm::cardlib
