/*
 * Checks the text helpers behind the card probe form and the reading of vqbook.ini. Each
 * table-driven test passes a value through one helper and compares the exact string, so spacing
 * and digit counts are part of what is checked. The VqbookIni fixture points VQTM_WINDIR at a
 * fresh temporary folder for each test and writes vqbook.ini there byte for byte, so
 * ReadVqbookFirst sees only what the test wrote. WindowsDir is checked with the variable set, set
 * empty, and left as the run has it.
 */
#include "tools/cardprobe/CardProbeText.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/files/FileAccess.h"
#include "platform/text/Cp936.h"
#include "support/TempDir.h"

namespace vqtm::cardprobe {
namespace {

using text::EncodeDateTime;

struct RowCase {
  uint8_t counter;
  int32_t cardId;
  text::TDateTime endTime;
  int32_t cardNo;
  const char* expected;
};

TEST(GuestRowText, ShowsCounterLow16BitsOfCardIdEndDateAndCardNumber) {
  // The card id is cut to its low 16 bits, not clamped. 70000 is 65536 + 4464, so it prints 4464;
  // 65536 prints 0 and -1 prints 65535. The counter is a uint8_t, so 255 is the largest it can
  // show.
  const RowCase cases[] = {
      {1, 7, EncodeDateTime(2024, 3, 2, 12, 0), 240302001, "1: 7  240302  240302001"},
      {2, 70000, EncodeDateTime(2024, 12, 31, 23, 59), 5, "2: 4464  241231  5"},
      {255, 65535, EncodeDateTime(2009, 1, 5), 0, "255: 65535  090105  0"},
      {0, 65536, EncodeDateTime(2024, 3, 2), -17, "0: 0  240302  -17"},
      {3, -1, EncodeDateTime(1999, 7, 8), 2147483647, "3: 65535  990708  2147483647"},
  };
  for (const RowCase& c : cases) {
    EXPECT_EQ(GuestRowText(c.counter, c.cardId, c.endTime, c.cardNo), c.expected) << c.expected;
  }
}

struct SampleCase {
  text::TDateTime now;
  const char* separator;
  const char* expected;
};

TEST(SampleCardTimesText, StartsHalfAnHourBackAndEndsTomorrowAtNoon) {
  // Each expected text has the start time (now minus 30 minutes) and the next day's noon, both as
  // yyMMddhhmm, then now as a day number. For example, 00:10 is 10/1440 = 0.0069444444 of a day,
  // printed with the given separator.
  const SampleCase cases[] = {
      // Half an hour back crosses into the leap day; tomorrow is 2 March.
      {EncodeDateTime(2024, 3, 1, 0, 10), ".", "2402292340   2403021200  45352.0069444444"},
      {EncodeDateTime(2024, 3, 1, 0, 10), ",", "2402292340   2403021200  45352,0069444444"},
      // New year on both sides; a whole day has no fraction.
      {EncodeDateTime(2024, 1, 1), ".", "2312312330   2401021200  45292"},
      {EncodeDateTime(2023, 12, 31, 23, 45), ".", "2312312315   2401011200  45291.9895833333"},
      // Minutes right after the hours, never the month.
      {EncodeDateTime(2024, 7, 9, 15, 47), ".", "2407091517   2407101200  45482.6576388889"},
  };
  for (const SampleCase& c : cases) {
    EXPECT_EQ(SampleCardTimesText(c.now, c.separator), c.expected) << c.expected;
  }
}

TEST(FormatPlainNumber, UsesFifteenSignificantDigitsWithoutTrailingZeros) {
  // For 45352.006944444445, fifteen significant digits means five before the separator and ten
  // after, giving 45352.0069444444. 1/3 gives fifteen 3s. The separator is a string, so a
  // multi-byte UTF-8 one replaces the point whole.
  const struct {
    double value;
    const char* separator;
    const char* expected;
  } cases[] = {
      {0.0, ".", "0"},
      {45352.0, ".", "45352"},
      {45352.5, ",", "45352,5"},
      {1.0 / 3.0, ".", "0.333333333333333"},
      {-1.25, ".", "-1.25"},
      {45352.006944444445, "٫", "45352٫0069444444"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatPlainNumber(c.value, c.separator), c.expected);
}

TEST(StateCaption, NamesBrowseEditInsertAndCallsEverythingElseOtherState) {
  // Only Browse, Edit and Insert have their own caption; Inactive stands for every other state.
  EXPECT_EQ(StateCaption(TDataSetState::Browse), "Current State -browse");
  EXPECT_EQ(StateCaption(TDataSetState::Edit), "Current State -edit");
  EXPECT_EQ(StateCaption(TDataSetState::Insert), "Current State -insert");
  EXPECT_EQ(StateCaption(TDataSetState::Inactive), "Current State -other state");
}

class VqbookIni : public ::testing::Test {
 protected:
  // Binary mode lets \r\n and a byte-order mark reach the file exactly as given.
  void Write(const std::string& bytes) { std::ofstream(windir_ / "vqbook.ini", std::ios::binary) << bytes; }

  vqtm::test::TempDir windir_;
  // Declared after windir_ because it reads windir_'s path, and members are built in declaration
  // order.
  vqtm::test::ScopedEnv env_{"VQTM_WINDIR", windir_.path().string()};
};

// Each Write overwrites the file, so "0" here means both the section [start] and the key first
// must be present.
TEST_F(VqbookIni, MissingFileSectionOrKeyGivesZero) {
  EXPECT_EQ(ReadVqbookFirst(), "0");
  Write("[other]\r\nfirst=5\r\n");
  EXPECT_EQ(ReadVqbookFirst(), "0");
  Write("[start]\r\nsecond=5\r\n");
  EXPECT_EQ(ReadVqbookFirst(), "0");
}

TEST_F(VqbookIni, ReadsTheStoredValue) {
  // The section and key match without regard to case, and spaces around the value are dropped. LF
  // works like CRLF and a UTF-8 byte-order mark is skipped. An empty value gives "" rather than
  // the "0" default.
  const struct {
    const char* file;
    const char* expected;
  } cases[] = {
      {"[start]\r\nfirst=1101\r\n", "1101"},
      {"[Start]\nFIRST = yes please \n", "yes please"},
      {"[start]\r\nfirst=\r\n", ""},
      {"\xEF\xBB\xBF[start]\r\nfirst=1101\r\n", "1101"},
  };
  for (const auto& c : cases) {
    Write(c.file);
    EXPECT_EQ(ReadVqbookFirst(), c.expected) << c.file;
  }
}

// Longer values are cut to their first 99 characters; a value of exactly 99 comes back whole.
TEST_F(VqbookIni, KeepsAtMost99Characters) {
  const std::string digits(150, '7');
  Write("[start]\nfirst=" + digits + "\n");
  EXPECT_EQ(ReadVqbookFirst(), std::string(99, '7'));
  Write("[start]\nfirst=" + std::string(99, 'x') + "\n");
  EXPECT_EQ(ReadVqbookFirst(), std::string(99, 'x'));
}

// The file holds code page 936 bytes, and the result comes back as UTF-8 text.
TEST_F(VqbookIni, ReadsCodePage936Text) {
  Write("[start]\nfirst=" + text::Utf8ToCp936("前台一号") + "\n");
  EXPECT_EQ(ReadVqbookFirst(), "前台一号");
}

// An empty VQTM_WINDIR counts as unset. The last check runs after both ScopedEnv objects have
// restored the run's own value.
TEST(WindowsDir, IsTheVariableOrElseTheProgramFolder) {
  {
    vqtm::test::ScopedEnv env("VQTM_WINDIR", "/srv/lock/windows");
    EXPECT_EQ(WindowsDir(), std::filesystem::path("/srv/lock/windows"));
  }
  {
    vqtm::test::ScopedEnv env("VQTM_WINDIR", "");
    EXPECT_EQ(WindowsDir(), files::ProgramDir());
  }
  EXPECT_EQ(WindowsDir(), files::ProgramDir());
}

}  // namespace
}  // namespace vqtm::cardprobe
