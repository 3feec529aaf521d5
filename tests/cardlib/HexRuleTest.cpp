#include "cardlib/HexRule.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace vqtm::cardlib {
namespace {

struct HexCase {
  std::string text;
  int32_t expected;
};

class HextobyteTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(HextobyteTest, ConvertsByTheHexRule) {
  std::string text = GetParam().text;
  EXPECT_EQ(hextobyte(text.data()), GetParam().expected) << "text '" << GetParam().text << "'";
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, HextobyteTest,
    ::testing::Values(HexCase{"5A", 0x5A}, HexCase{"5a", 0x5A}, HexCase{"FF", 0xFF}, HexCase{"00", 0x00},
                      HexCase{"99", 0x99},
                      // G counts 16: the shift pushes its carry out of the byte.
                      HexCase{"G1", 0x01}, HexCase{"1G", 0x20},
                      // Lengths other than two take the first character alone.
                      HexCase{"7", 0x07}, HexCase{"123", 0x01},
                      // The terminating NUL of an empty text counts: 0 - 55 modulo 256.
                      HexCase{"", 0xC9},
                      // A blank is no digit: 32 - 55 = -23, low 8 bits 0xE9.
                      HexCase{" ", 0xE9}));

TEST(Hextobyte, UpperCasesTheTextInPlace) {
  std::string text = "5a";
  hextobyte(text.data());
  EXPECT_EQ(text, "5A");
}

TEST(Hextobyte, TreatsHighCharactersAsUnsignedCodes) {
  // 0xC0 - 55 = 137 = 0x89; a signed char would give a different byte.
  std::string text = "\xC0";
  EXPECT_EQ(hextobyte(text.data()), 0x89);
}

struct ByteCase {
  int32_t value;
  std::string expected;
};

class BytetohexTest : public ::testing::TestWithParam<ByteCase> {};

TEST_P(BytetohexTest, WritesTwoUpperCaseDigitsAndANul) {
  std::array<char, 4> out = {'x', 'x', 'x', 'x'};
  bytetohex(GetParam().value, out.data());
  EXPECT_EQ(std::string(out.data(), 2), GetParam().expected);
  EXPECT_EQ(out[2], '\0');
  EXPECT_EQ(out[3], 'x') << "writes exactly three bytes";
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, BytetohexTest,
                         ::testing::Values(ByteCase{0x3C, "3C"}, ByteCase{300, "2C"}, ByteCase{0, "00"},
                                           ByteCase{0xFF, "FF"}, ByteCase{0xA9, "A9"}, ByteCase{-1, "FF"}));

TEST(PackHexPairs, PacksPairsAndLeavesTheTextAlone) {
  const std::string text = "ff11a1zz";  // no terminator is looked for after 6 characters
  std::array<Cell, 3> cells{};
  PackHexPairs(text.data(), 3, cells.data());
  EXPECT_EQ(cells, (std::array<Cell, 3>{0xFF, 0x11, 0xA1}));
  EXPECT_EQ(text, "ff11a1zz");
}

}  // namespace
}  // namespace vqtm::cardlib
