/*
 * Tests TSysOption, which owns the [SysOption] password and four port numbers, plus four delay and
 * flag keys that sit in the doorlock section next to TOption's. The tests check defaults, parsing,
 * key order, and that a password change leaves the loaded ports as they were. SetPassword trims
 * the entry and stores a salted "$argon2id$" digest. CheckPassword trims what is typed and checks
 * it against the digest, or compares it as text when the stored value is not a digest. The tests
 * also cover fallback to installation passwords, a refused write, and TrimPassword itself.
 */
#include "service/settings/SysOptionUnit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/ini/IniFile.h"
#include "service/settings/OptionFixture.h"
#include "service/settings/OptionUnit.h"

namespace vqtm::settings {
namespace {

using SysOptionTest = test::OptionFixture;

// Defaults apply when there is no file, and Load creates no file.
TEST_F(SysOptionTest, WithNoFileEveryKeyHasItsDefault) {
  TSysOption sysOption(OptionPath());
  sysOption.Load();
  EXPECT_EQ(sysOption.DoorlockPortNo, 8886);
  EXPECT_EQ(sysOption.PolicePortNo, 8885);
  EXPECT_EQ(sysOption.MemberPortNo, 8883);
  EXPECT_EQ(sysOption.ScanPortNo, 8881);
  EXPECT_EQ(sysOption.DelayMinutes, 0);
  EXPECT_EQ(sysOption.DelayMinutes2, 0);
  EXPECT_FALSE(sysOption.UseNativeDoorlockDb);
  EXPECT_FALSE(sysOption.SaveDoorlockRecord);
  EXPECT_FALSE(std::filesystem::exists(OptionPath()));
}

TEST_F(SysOptionTest, ReadsIntegersAndBooleansByTheProfileRules) {
  const struct {
    const char* delay;
    int32_t delayMinutes;
    const char* flag;
    bool useNative;
  } cases[] = {
      {"0x1E", 30, "2", true},  {"abc", 0, "true", false}, {"0X1e", 30, "1", true},
      {"$1E", 30, "0", false},  {"-15", -15, "-1", true},  {"", 0, "", false},
      {"15 ", 15, " 1 ", true}, {"1.5", 0, "0x0", false},  {"2147483648", 0, "TRUE", false},
  };
  // The lowercase section name still matches. "0x1E", "0X1e" and "$1E" all give 30, and a trailing
  // blank is accepted. "1.5", "abc" and "2147483648" give 0. A flag is true for any non-zero
  // integer ("2", "-1", " 1 ") and false for anything that is not a number, such as "true", "TRUE"
  // or "0x0".
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.delay) + " / " + c.flag);
    WriteOptions(std::string("[doorlockoption]\r\nDelayMinutes=") + c.delay + "\r\nUseNativeDoorlockDb=" + c.flag +
                 "\r\n");
    TSysOption sysOption(OptionPath());
    sysOption.Load();
    EXPECT_EQ(sysOption.DelayMinutes, c.delayMinutes);
    EXPECT_EQ(sysOption.UseNativeDoorlockDb, c.useNative);
  }
}

// TOption's section comes first. TSysOption then appends its four keys after CurrentCardNo and
// adds [SysOption] at the end, with the password followed by the four ports. Booleans are written
// as 0 or 1. A password assigned directly rather than through SetPassword is stored as it is.
TEST_F(SysOptionTest, SaveWritesTheNineKeysInOrderBesideTheDoorlockKeys) {
  TOption option(OptionPath());
  option.Load();
  ++option.CurrentCardNo;
  option.Save();
  TSysOption sysOption(OptionPath());
  sysOption.Load();
  sysOption.Password = "plain";
  sysOption.DelayMinutes = -30;
  sysOption.SaveDoorlockRecord = true;
  sysOption.Save();
  EXPECT_EQ(OptionText(),
            "[DoorlockOption]\r\nPortName=COM1\r\nDataBaseFile=C:\\\r\nPassword=31415926\r\nLockTypeName=IC\r\n"
            "SystemCode=\r\nHotelCode=\r\nAlwaysOpen=0\r\nOpenInner=0\r\nVersionName=\r\nCurrentCardNo=2\r\n"
            "DelayMinutes=-30\r\nDelayMinutes2=0\r\nUseNativeDoorlockDb=0\r\nSaveDoorlockRecord=1\r\n"
            "[SysOption]\r\nPassword=plain\r\nDoorlockPortNo=8886\r\nPolicePortNo=8885\r\nMemberPortNo=8883\r\n"
            "ScanPortNo=8881\r\n");
}

// Ports that were loaded are written back unchanged, and the absent MemberPortNo keeps its default
// 8883. The doorlock PortName is left alone.
TEST_F(SysOptionTest, PasswordChangeKeepsThePortsAsLoaded) {
  WriteOptions("[SysOption]\r\nPassword=old\r\nDoorlockPortNo=9000\r\nPolicePortNo=9001\r\nScanPortNo=7\r\n"
               "[DoorlockOption]\r\nPortName=COM4\r\nDelayMinutes2=45\r\n");
  TSysOption sysOption(OptionPath());
  sysOption.Load();
  sysOption.SetPassword("new");
  sysOption.Save();

  TSysOption loaded(OptionPath());
  loaded.Load();
  EXPECT_EQ(loaded.DoorlockPortNo, 9000);
  EXPECT_EQ(loaded.PolicePortNo, 9001);
  EXPECT_EQ(loaded.MemberPortNo, 8883);
  EXPECT_EQ(loaded.ScanPortNo, 7);
  EXPECT_EQ(loaded.DelayMinutes2, 45);
  EXPECT_TRUE(loaded.CheckPassword("new"));
  EXPECT_FALSE(loaded.CheckPassword("old"));
  EXPECT_EQ(ini::IniFile(OptionPath()).ReadValue("DoorlockOption", "PortName"), "COM4");
}

// SetPassword trims blanks and control characters from the ends before hashing. That is why "
// Secret " and "\tSecret\r\n" match, while a different case, an inner blank or a longer or shorter
// word does not. The digest never contains the password itself, and it is reloaded byte for byte.
TEST_F(SysOptionTest, ChangedPasswordIsStoredAsASaltedDigest) {
  TSysOption sysOption(OptionPath());
  sysOption.SetPassword("  Secret\t");
  const std::string first = sysOption.Password;
  EXPECT_TRUE(first.starts_with("$argon2id$")) << first;
  EXPECT_TRUE(IsPasswordDigest(first));
  EXPECT_EQ(first.find("Secret"), std::string::npos);

  const struct {
    const char* entry;
    bool accepted;
  } cases[] = {
      {"Secret", true}, {" Secret ", true}, {"\tSecret\r\n", true}, {"secret", false},
      {"Secret1", false}, {"Secre", false}, {"", false},          {"S ecret", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sysOption.CheckPassword(c.entry), c.accepted) << '"' << c.entry << '"';

  sysOption.Save();
  TSysOption loaded(OptionPath());
  loaded.Load();
  EXPECT_EQ(loaded.Password, first);
  EXPECT_TRUE(loaded.CheckPassword("Secret"));

  sysOption.SetPassword("Secret");
  EXPECT_NE(sysOption.Password, first);  // a fresh salt each time
  EXPECT_TRUE(sysOption.CheckPassword("Secret"));
}

// A password of blanks only trims to empty, so an empty entry or a lone blank matches it.
TEST_F(SysOptionTest, EmptyPasswordIsAcceptedLikeAnyOther) {
  TSysOption sysOption(OptionPath());
  sysOption.SetPassword("   ");
  EXPECT_TRUE(IsPasswordDigest(sysOption.Password));
  EXPECT_TRUE(sysOption.CheckPassword(""));
  EXPECT_TRUE(sysOption.CheckPassword(" "));
  EXPECT_FALSE(sysOption.CheckPassword("x"));
}

// A stored value that is not a digest is compared as text against the trimmed entry,
// case-sensitively. Save keeps it in plain form until SetPassword turns it into a digest.
TEST_F(SysOptionTest, PlainTextPasswordOfAnOlderFileIsComparedAsTextUntilChanged) {
  WriteOptions("[SysOption]\r\nPassword=admin\r\n");
  TSysOption sysOption(OptionPath());
  sysOption.Load();
  EXPECT_EQ(sysOption.Password, "admin");
  EXPECT_FALSE(IsPasswordDigest(sysOption.Password));
  EXPECT_TRUE(sysOption.CheckPassword("admin"));
  EXPECT_TRUE(sysOption.CheckPassword(" admin "));
  EXPECT_FALSE(sysOption.CheckPassword("Admin"));
  EXPECT_FALSE(sysOption.CheckPassword("admi"));

  sysOption.Save();  // a save without a change keeps the stored form
  EXPECT_EQ(ini::IniFile(OptionPath()).ReadValue("SysOption", "Password"), "admin");

  sysOption.SetPassword("admin");
  sysOption.Save();
  const auto stored = ini::IniFile(OptionPath()).ReadValue("SysOption", "Password");
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(IsPasswordDigest(*stored));
  EXPECT_TRUE(sysOption.CheckPassword("admin"));
}

// A cut-off digest or a bare prefix makes CheckPassword return false for every entry.
TEST_F(SysOptionTest, DigestThatIsDamagedMatchesNothing) {
  TSysOption sysOption(OptionPath());
  sysOption.SetPassword("pw");
  sysOption.Password.resize(sysOption.Password.size() - 5);
  EXPECT_FALSE(sysOption.CheckPassword("pw"));
  sysOption.Password = "$argon2id$";
  EXPECT_FALSE(sysOption.CheckPassword("$argon2id$"));
}

// The AdminPassword and LockPassword written to Install.ini in the fixture folder are used only
// while the options file lacks its own Password keys. Once the file has them, the file wins.
TEST_F(SysOptionTest, InitialPasswordsComeFromTheInstallationWhenAbsent) {
  TSysOption scratch(OptionPath());
  scratch.SetPassword("Front");
  WriteFile(dir_ / "Install.ini",
            "[Service]\r\nAdminPassword=" + scratch.Password + "\r\nLockPassword=" + kLockPassword + "\r\n");

  TSysOption sysOption(OptionPath());
  sysOption.Load();
  EXPECT_EQ(sysOption.Password, scratch.Password);
  EXPECT_TRUE(sysOption.CheckPassword("Front"));

  WriteOptions("[SysOption]\r\nPassword=desk\r\n[DoorlockOption]\r\nPassword=11112222\r\n");
  sysOption.Load();
  EXPECT_EQ(sysOption.Password, "desk");
  TOption option(OptionPath());
  option.Load();
  EXPECT_EQ(option.Password, "11112222");
}

// Save throws and the file keeps its bytes, but the new digest stays in the object.
TEST_F(SysOptionTest, ReadOnlyFileRefusesTheSaveAndKeepsTheOldPassword) {
  const std::string before = "[SysOption]\r\nPassword=old\r\nPolicePortNo=1\r\n";
  WriteOptions(before);
  ASSERT_EQ(::chmod(OptionPath().c_str(), 0444), 0);
  TSysOption sysOption(OptionPath());
  sysOption.Load();
  sysOption.SetPassword("new");
  try {
    sysOption.Save();
    FAIL() << "the save did not fail";
  } catch (const ini::IniError& error) {
    EXPECT_EQ(std::string(error.what()), "Unable to write to " + OptionPath().string());
  }
  EXPECT_EQ(OptionText(), before);
  EXPECT_TRUE(sysOption.CheckPassword("new"));  // in force in memory for the rest of the run
}

// Only ASCII blanks and control characters are cut, and only at the ends. "\x7F" and a multi-byte
// blank stay.
TEST(TrimPasswordTest, RemovesBlanksAndControlCharactersAtBothEndsOnly) {
  EXPECT_EQ(TrimPassword(""), "");
  EXPECT_EQ(TrimPassword(" \t\r\n\x01"), "");
  EXPECT_EQ(TrimPassword("  a b\t"), "a b");
  EXPECT_EQ(TrimPassword("\x1F密码\x7F"), "密码\x7F");
  EXPECT_EQ(TrimPassword("\xE3\x80\x80pw"), "\xE3\x80\x80pw");  // a full-width blank is a character
}

}  // namespace
}  // namespace vqtm::settings
