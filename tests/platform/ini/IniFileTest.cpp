/*
 * Tests IniFile's reading and writing on real files in a temporary folder, together with
 * ParseInteger and WriteProfileString. The reading cases cover name matching, quoting, comments,
 * duplicate keys, section ends and a leading UTF-8 byte-order mark. The writing cases show that an
 * update keeps unrelated lines, fills existing sections in place and appends missing sections at
 * the end. Failed writes throw IniError and leave the file's bytes as they were.
 */
#include "platform/ini/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/files/FileAccess.h"
#include "support/TempDir.h"

namespace vqtm::ini {
namespace {

// The text is written in binary mode with no newline translation, so CRLF and byte-order-mark
// cases reach the reader exactly as listed.
void Put(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

struct ReadCase {
  const char* file;
  const char* section;
  const char* key;
  std::optional<std::string> expected;
};

TEST(IniFileRead, ValuesFollowTheProfileRules) {
  // Section and key names match regardless of case, and spaces around the value are trimmed. One
  // pair of matching quotes is removed. An empty value is present as "", while a missing key or
  // section gives nothing, and a commented line is no key. The first of two equal keys wins, the
  // value is everything after the first '=', and a section ends at the next header.
  const ReadCase cases[] = {
      {"[DoorlockOption]\r\nPortName=COM2\r\n", "DoorlockOption", "PortName", "COM2"},
      {"[DOORLOCKOPTION]\r\nportname = COM3 \r\n", "DoorLockOption", "PortName", "COM3"},
      {"[A]\nK=\"quoted value\"\n", "A", "K", "quoted value"},
      {"[A]\nK='single'\n", "A", "K", "single"},
      {"[A]\nK=\"unbalanced\n", "A", "K", "\"unbalanced"},
      {"[A]\nK=\n", "A", "K", ""},
      {"[A]\nK=1\n", "A", "Other", std::nullopt},
      {"[A]\nK=1\n", "B", "K", std::nullopt},
      {"[A]\n;K=1\n", "A", "K", std::nullopt},
      {"[A]\nK=first\nK=second\n", "A", "K", "first"},
      {"[A]\nK=a=b\n", "A", "K", "a=b"},
      {"[A]\r\n[B]\r\nK=inB\r\n", "A", "K", std::nullopt},
      // Windows editors put a UTF-8 byte-order mark before the first section:
      // one whole mark at the very start is no part of the first line.
      {"\xEF\xBB\xBF[CardLibrary]\r\nCardPassword=31415926\r\n", "CardLibrary", "CardPassword", "31415926"},
      {"\xEF\xBB\xBF[start]\nfirst=1101\n", "start", "first", "1101"},
      {"\xEF\xBB\xBF\r\n[A]\r\nK=v\r\n", "A", "K", "v"},
      {"\xEF\xBB\xBF[A]", "A", "K", std::nullopt},
      {"\xEF\xBB[A]\r\nK=v\r\n", "A", "K", std::nullopt},
      {" \xEF\xBB\xBF[A]\r\nK=v\r\n", "A", "K", std::nullopt},
      {"\xEF\xBB\xBF\xEF\xBB\xBF[A]\r\nK=v\r\n", "A", "K", std::nullopt},
      {"[A]\r\nK=\xEF\xBB\xBFv\r\n", "A", "K", "\xEF\xBB\xBFv"},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    Put(dir / "t.ini", c.file);
    // The same file is rewritten for each case, and the failing file text is printed with the
    // failure.
    EXPECT_EQ(IniFile(dir / "t.ini").ReadValue(c.section, c.key), c.expected) << c.file;
  }
}

TEST(IniFileRead, LongValuesAreCutTo2047Characters) {
  test::TempDir dir;
  Put(dir / "t.ini", "[A]\nK=" + std::string(3000, 'x') + "\n");
  // The 3000 characters in the file come back as 2047.
  EXPECT_EQ(IniFile(dir / "t.ini").ReadString("A", "K", "").size(), 2047u);
}

TEST(IniFileRead, MissingFileGivesDefaults) {
  test::TempDir dir;
  IniFile ini(dir / "none.ini");
  EXPECT_EQ(ini.ReadString("A", "K", "C:\\"), "C:\\");
  // Each reader returns its default for a missing file, without raising an error.
  EXPECT_EQ(ini.ReadInteger("A", "K", 8886), 8886);
  EXPECT_TRUE(ini.ReadBool("A", "K", true));
}

TEST(IniInteger, ParsesDecimalAndHexAndRejectsTheRest) {
  // Decimal allows an optional sign, and hex allows 0x, 0X or $. $FFFFFFFF wraps to -1 within 32
  // bits, but decimal 2147483648 is refused as out of range. $100000000 needs 33 bits and is
  // refused. Trailing non-digits, or no digits at all, also give nothing.
  const std::pair<const char*, std::optional<int32_t>> cases[] = {
      {"30", 30},         {"-12", -12},       {"+7", 7},           {"0x1E", 30},
      {"0X1e", 30},       {"$1E", 30},        {"-$10", -16},       {"$FFFFFFFF", -1},
      {"2147483647", 2147483647},             {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},           {"4294967296", std::nullopt},
      {"$100000000", std::nullopt},           {"abc", std::nullopt},
      {"", std::nullopt}, {"0x", std::nullopt}, {"12a", std::nullopt}, {"true", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ParseInteger(text), expected) << text;
}

TEST(IniInteger, BooleansAreAnyNonZeroNumber) {
  test::TempDir dir;
  Put(dir / "t.ini", "[A]\nTwo=2\nWord=true\nZero=0\n");
  IniFile ini(dir / "t.ini");
  EXPECT_TRUE(ini.ReadBool("A", "Two", false));
  // "true" is not a number, so ReadBool answers whichever default it is given, while 2 counts as
  // true.
  EXPECT_FALSE(ini.ReadBool("A", "Word", false));
  EXPECT_TRUE(ini.ReadBool("A", "Word", true));
  EXPECT_FALSE(ini.ReadBool("A", "Zero", true));
}

TEST(IniFileWrite, KeepsOtherLinesAndAppendsMissingSections) {
  test::TempDir dir;
  // The header is upper case, so the two writes below with other spellings must still land in that
  // section.
  Put(dir / "t.ini", "; comment\r\n[DOORLOCKOPTION]\r\nPortName=COM1\r\n\r\n[Other]\r\nX=1\r\n");
  IniFile ini(dir / "t.ini");
  ini.WriteString("DoorlockOption", "PortName", "COM2");
  ini.WriteString("DoorLockOption", "CurrentCardNo", "5");
  ini.WriteString("SysOption", "Password", "");
  ini.UpdateFile();
  // PortName changes in place, and CurrentCardNo goes after the section's last key, before the
  // blank line. The missing SysOption section is added at the end with CRLF line ends.
  EXPECT_EQ(*files::ReadWholeFile(dir / "t.ini"),
            "; comment\r\n[DOORLOCKOPTION]\r\nPortName=COM2\r\nCurrentCardNo=5\r\n\r\n[Other]\r\nX=1\r\n"
            "[SysOption]\r\nPassword=\r\n");
  IniFile back(dir / "t.ini");
  // An empty value that was written reads back as present and empty, not as missing.
  EXPECT_EQ(back.ReadValue("sysoption", "password"), "");
  EXPECT_EQ(back.ReadInteger("DoorlockOption", "CurrentCardNo", 1), 5);
}

TEST(IniFileWrite, KeepsTheByteOrderMarkAndWritesIntoTheFirstSection) {
  test::TempDir dir;
  Put(dir / "t.ini", "\xEF\xBB\xBF[SysOption]\r\nPassword=x\r\n[DoorlockOption]\r\nPortName=COM1\r\n");
  IniFile ini(dir / "t.ini");
  ini.WriteString("SysOption", "DoorlockPortNo", "8886");
  ini.WriteString("DoorlockOption", "PortName", "COM2");
  ini.UpdateFile();
  EXPECT_EQ(*files::ReadWholeFile(dir / "t.ini"),
            "\xEF\xBB\xBF[SysOption]\r\nPassword=x\r\nDoorlockPortNo=8886\r\n[DoorlockOption]\r\nPortName=COM2\r\n");
}

TEST(IniFileWrite, CreatesAMissingFile) {
  test::TempDir dir;
  WriteProfileString(dir / "new.ini", "S", "K", "V");
  EXPECT_EQ(*files::ReadWholeFile(dir / "new.ini"), "[S]\r\nK=V\r\n");
}

TEST(IniFileWrite, ReadOnlyFileFailsAndStaysAsItWas) {
  test::TempDir dir;
  auto file = dir / "Option.ini";
  Put(file, "[S]\r\nK=old\r\n");
  ::chmod(file.c_str(), 0444);
  try {
    WriteProfileString(file, "S", "K", "new");
    FAIL() << "write to a read-only file succeeded";
  } catch (const IniError& e) {
    // The message names the full path of the file.
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + file.string());
  }
  EXPECT_EQ(*files::ReadWholeFile(file), "[S]\r\nK=old\r\n");
}

TEST(IniFileWrite, ReadOnlyFolderFails) {
  test::TempDir dir;
  auto sub = dir / "ro";
  std::filesystem::create_directory(sub);
  Put(sub / "Option.ini", "[S]\r\nK=old\r\n");
  ::chmod(sub.c_str(), 0555);
  // Both an existing file and a new one fail in a folder that cannot take new entries, and the
  // missing file is not created.
  EXPECT_THROW(WriteProfileString(sub / "Option.ini", "S", "K", "new"), IniError);
  EXPECT_THROW(WriteProfileString(sub / "Missing.ini", "S", "K", "new"), IniError);
  EXPECT_FALSE(std::filesystem::exists(sub / "Missing.ini"));
  EXPECT_EQ(*files::ReadWholeFile(sub / "Option.ini"), "[S]\r\nK=old\r\n");
}

}  // namespace
}  // namespace vqtm::ini
