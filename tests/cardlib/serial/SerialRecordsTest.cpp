/*
 * Tests the serial card library's pure parts: hextoint on a two-character pair, and the 20-byte
 * guest and 48-byte setting record builders with their worked CRC bytes. ClassifyRecord is checked
 * on whole subkey data built from those records. LoadCardPassword must take an eight-digit
 * CardPassword only from the [SerialCardLibrary] section of the file that VQTM_INSTALL names. The
 * password cases each write their own Install.ini in a temporary folder.
 */
#include "cardlib/serial/SerialRecords.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cardlib/serial/SerialCardPassword.h"
#include "platform/files/FileAccess.h"
#include "support/TempDir.h"

namespace vqtm::serialcard {
namespace {

using ::testing::ElementsAreArray;

struct HexCase {
  const char* text;
  int32_t value;
  const char* afterwards;
};

class HexToIntTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexToIntTest, ConvertsAndUpperCasesThePair) {
  const HexCase& c = GetParam();
  // The scratch buffer holds two characters and a NUL. A one-character or empty case therefore
  // leaves the NUL where the second digit would be, and hextoint then takes the first character
  // alone.
  char scratch[3] = {};
  std::strncpy(scratch, c.text, 2);
  EXPECT_EQ(hextoint(scratch), c.value) << c.text;
  EXPECT_STREQ(scratch, c.afterwards);
}

// Each character is upper-cased in place and counts its code minus 48 for 0 to 9, else minus 55;
// the first counts sixteen times. So "zz" becomes "ZZ" and 16 * 35 + 35 = 595, "-1" gives 16 * (45
// - 55) + 1 = -159, and an empty pair gives 0 - 55.
INSTANTIATE_TEST_SUITE_P(
    Pairs, HexToIntTest,
    ::testing::Values(HexCase{"1F", 31, "1F"}, HexCase{"ff", 255, "FF"}, HexCase{"25", 0x25, "25"},
                      HexCase{"00", 0, "00"}, HexCase{"Fa", 250, "FA"},
                      // Not hex: the whole value, not cut to a byte.
                      HexCase{"G0", 256, "G0"}, HexCase{"1G", 32, "1G"}, HexCase{"zz", 16 * 35 + 35, "ZZ"},
                      HexCase{"-1", 16 * -10 + 1, "-1"},
                      // A NUL among the two: the first character alone.
                      HexCase{"7", 7, "7"}, HexCase{"", -55, ""}));

// Copies the cells into ints, so gmock compares values whatever the cell type.
std::vector<int> Bytes(const Cell* cells, int count) { return std::vector<int>(cells, cells + count); }

TEST(SerialGuestRecord, WorkedExample) {
  // Cell 0 is 0x01 and cell 1 the card type. Cells 2 to 4 hold the room pairs and 5 and 6 the id.
  // Cells 9 to 13 and 14 to 18 hold the start and end pairs, and cell 19 holds the CRC 0x92.
  auto record = BuildGuestRecord(1, "FF1101", 1, 2, "2501311200", "2502021200");
  const int expected[] = {0x01, 0x01, 0xFF, 0x11, 0x01, 0x01, 0x02, 0x00, 0x00, 0x25,
                          0x01, 0x31, 0x12, 0x00, 0x25, 0x02, 0x02, 0x12, 0x00, 0x92};
  EXPECT_THAT(Bytes(record.data(), kGuestRecordBytes), ElementsAreArray(expected));
}

TEST(SerialGuestRecord, ReadsExactlyItsCharactersAndLeavesThemAlone) {
  // No terminators, lower case, and a neighbour that must not be read.
  char room[] = {'f', 'f', '1', '1', '0', '1', '9'};
  // Each array is one character longer than the builder reads. The extra X or 9 would change a
  // byte or the CRC if it were taken in.
  char start[] = {'2', '5', '0', '1', '3', '1', '1', '2', '0', '0', 'X'};
  char end[] = {'2', '5', '0', '2', '0', '2', '1', '2', '0', '0', 'X'};
  auto record = BuildGuestRecord(1, room, 1, 2, start, end);
  EXPECT_EQ(std::string(room, 7), "ff11019");
  EXPECT_EQ(record[2], 0xFF);
  EXPECT_EQ(record[4], 0x01);
  EXPECT_EQ(record[13], 0x00);
  EXPECT_EQ(record[19], 0x92);
}

TEST(SerialGuestRecord, KeepsWholeValuesOfOddCharacters) {
  // "G0" gives 16 * 16 + 0 = 256, and an id high value of 300 is stored as given; neither is cut
  // to a byte.
  auto record = BuildGuestRecord(1, "G0FF11", 300, 2, "2501311200", "2502021200");
  EXPECT_EQ(record[2], 256);
  EXPECT_EQ(record[5], 300);
}

TEST(SerialSettingRecord, WorkedExample) {
  auto record = BuildSettingRecord("FF1101", 1, 2);
  // Card type 0x0D sits in byte 1, then the room and id bytes. Bytes 7 to 40 are zero, byte 41 is
  // 0x1F, bytes 42 to 46 are zero, and byte 47 holds the CRC 0xBD.
  std::vector<int> expected = {0x01, 0x0D, 0xFF, 0x11, 0x01, 0x01, 0x02};
  expected.resize(41, 0);
  expected.push_back(0x1F);
  expected.resize(47, 0);
  expected.push_back(0xBD);
  EXPECT_THAT(Bytes(record.data(), kSettingRecordBytes), ElementsAreArray(expected));
}

SubkeyData DataWith(const std::vector<int>& head) {
  // The head goes at the start of a zeroed subkey, so bytes past the record stay 0.
  SubkeyData data{};
  for (std::size_t i = 0; i < head.size(); ++i) data[i] = head[i];
  return data;
}

SubkeyData GuestData(int32_t cardType) {
  auto record = BuildGuestRecord(cardType, "FF1101", 1, 2, "2501311200", "2502021200");
  return DataWith(std::vector<int>(record.begin(), record.end()));
}

SubkeyData SettingData() {
  auto record = BuildSettingRecord("FF1101", 1, 2);
  return DataWith(std::vector<int>(record.begin(), record.end()));
}

TEST(ClassifyRecord, GuestCardTypesOneToSix) {
  // The builder seals types 0 and 7 with a correct CRC as well, so only the card type range
  // rejects them.
  for (int32_t type = 1; type <= 6; ++type) EXPECT_EQ(ClassifyRecord(GuestData(type)), RecordKind::Guest);
  EXPECT_EQ(ClassifyRecord(GuestData(0)), RecordKind::Unknown);
  EXPECT_EQ(ClassifyRecord(GuestData(7)), RecordKind::Unknown);
}

TEST(ClassifyRecord, SettingCardNeedsItsOwnCrc) {
  EXPECT_EQ(ClassifyRecord(SettingData()), RecordKind::Setting);
  // Type 13 whose first 19 bytes pass the guest CRC but byte 47 is wrong.
  SubkeyData guestCrcOnly = GuestData(13);
  guestCrcOnly[47] = 0x01;
  EXPECT_EQ(ClassifyRecord(guestCrcOnly), RecordKind::Unknown);
  SubkeyData broken = SettingData();
  broken[47] ^= 0x01;
  EXPECT_EQ(ClassifyRecord(broken), RecordKind::Unknown);
}

TEST(ClassifyRecord, WrongCrcOrEmptyCardIsUnknown) {
  SubkeyData guest = GuestData(1);
  guest[19] ^= 0x80;
  EXPECT_EQ(ClassifyRecord(guest), RecordKind::Unknown);
  EXPECT_EQ(ClassifyRecord(SubkeyData{}), RecordKind::Unknown);
  SubkeyData ones{};
  ones.fill(0xFF);
  EXPECT_EQ(ClassifyRecord(ones), RecordKind::Unknown);
}

struct PasswordCase {
  const char* ini;
  std::optional<std::string> expected;
};

class CardPasswordTest : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(CardPasswordTest, TakesOnlyEightDigits) {
  test::TempDir dir;
  files::WriteWholeFile(dir / "Install.ini", GetParam().ini);
  // LoadCardPassword finds the settings through VQTM_INSTALL, which ScopedEnv points at this
  // case's file.
  test::ScopedEnv install("VQTM_INSTALL", (dir / "Install.ini").string());
  auto password = LoadCardPassword();
  if (!GetParam().expected) {
    EXPECT_FALSE(password) << GetParam().ini;
    return;
  }
  ASSERT_TRUE(password) << GetParam().ini;
  EXPECT_EQ(std::string(password->begin(), password->end()), *GetParam().expected);
}

// Only exactly eight digits count. Seven or nine digits, a letter, an empty value, another key, or
// the right key under another section all give no password.
INSTANTIATE_TEST_SUITE_P(
    Settings, CardPasswordTest,
    ::testing::Values(PasswordCase{"[SerialCardLibrary]\nCardPassword=27182818\n", "27182818"},
                      PasswordCase{"[SerialCardLibrary]\nCardPassword=2718281\n", std::nullopt},
                      PasswordCase{"[SerialCardLibrary]\nCardPassword=271828182\n", std::nullopt},
                      PasswordCase{"[SerialCardLibrary]\nCardPassword=2718281A\n", std::nullopt},
                      PasswordCase{"[SerialCardLibrary]\nCardPassword=\n", std::nullopt},
                      PasswordCase{"[SerialCardLibrary]\nOther=27182818\n", std::nullopt},
                      // The other library's password is not this one's.
                      PasswordCase{"[CardLibrary]\nCardPassword=27182818\n", std::nullopt}));

}  // namespace
}  // namespace vqtm::serialcard
