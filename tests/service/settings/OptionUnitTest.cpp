/*
 * Tests TOption, which loads and saves the doorlock keys of an options file at the fixture's
 * temporary path. Each test builds a TOption on OptionPath(), may seed the file with WriteOptions,
 * then calls Load and/or Save and checks either the fields or the raw bytes from OptionText. The
 * tests cover defaults, how values are parsed, key order, keys owned by others, code page 936
 * text, the 32-bit counter, port-name parsing and refused writes. TSysOption shares the same file,
 * so the concurrency test also checks that saves from both classes leave each other's keys intact.
 */
#include "service/settings/OptionUnit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "platform/ini/IniFile.h"
#include "service/settings/OptionFixture.h"
#include "service/settings/SysOptionUnit.h"

namespace vqtm::settings {
namespace {

using OptionTest = test::OptionFixture;

// Load with no file on disk leaves each field at its default, and the last check shows that Load
// never creates the file. GetPortNumber gives 1 because the default PortName is "COM1".
TEST_F(OptionTest, WithNoFileEveryKeyHasItsDefaultAndNothingIsWritten) {
  TOption option(OptionPath());
  option.Load();
  EXPECT_EQ(option.DataBaseFile, "C:\\");
  EXPECT_EQ(option.PortName, "COM1");
  EXPECT_EQ(option.Password, kLockPassword);
  EXPECT_EQ(option.LockTypeName, "IC");
  EXPECT_EQ(option.SystemCode, "");
  EXPECT_EQ(option.HotelCode, "");
  EXPECT_EQ(option.AlwaysOpen, 0);
  EXPECT_EQ(option.OpenInner, 0);
  EXPECT_EQ(option.VersionName, "");
  EXPECT_EQ(option.CurrentCardNo, 1);
  EXPECT_EQ(option.GetPortNumber(), 1);
  EXPECT_FALSE(std::filesystem::exists(OptionPath()));
}

TEST_F(OptionTest, ReadsValuesByTheProfileRules) {
  const struct {
    const char* file;
    const char* portName;
    const char* dataBaseFile;
    int32_t alwaysOpen;
    int64_t currentCardNo;
  } cases[] = {
      {"[DoorLockOption]\r\nPortName=COM3\r\nAlwaysOpen=0x1E\r\nCurrentCardNo=42\r\n", "COM3", "C:\\", 30, 42},
      {"[DoorlockOption]\nDataBaseFile=\nAlwaysOpen=abc\nCurrentCardNo=2147483648\n", "COM1", "", 0, 1},
      {"[DoorlockOption]\nCurrentCardNo=2147483647\nAlwaysOpen=$10\n", "COM1", "C:\\", 16, 2147483647},
      // A negative counter is one no card serial can follow: the default.
      {"[DoorlockOption]\nCurrentCardNo=-1\nAlwaysOpen=-7\n", "COM1", "C:\\", -7, 1},
      {"[DoorlockOption]\nCurrentCardNo=-5\n", "COM1", "C:\\", 0, 1},
      {"[DoorlockOption]\nCurrentCardNo=-2147483648\n", "COM1", "C:\\", 0, 1},
      {"[DoorlockOption]\nCurrentCardNo=0xFFFFFFFB\n", "COM1", "C:\\", 0, 1},
      // 0 is where the counter starts again after its last value.
      {"[DoorlockOption]\nCurrentCardNo=0\n", "COM1", "C:\\", 0, 0},
      {"[DOORLOCKOPTION]\r\nportname = \"COM4\" \r\ncurrentcardno=9\r\n", "COM4", "C:\\", 0, 9},
      {"[SysOption]\r\nPortName=COM5\r\nCurrentCardNo=5\r\n", "COM1", "C:\\", 0, 1},
      {"[DoorlockOption]\r\nAlwaysOpen=\r\nCurrentCardNo=\r\n", "COM1", "C:\\", 0, 1},
      {"garbage\x01\xFF without sections", "COM1", "C:\\", 0, 1},
  };
  // Each case overwrites the file. Worked rows: "0x1E" and "$10" read as hex, giving 30 and 16.
  // "2147483648" does not fit 32 bits, and "0xFFFFFFFB" reads as -5, so the counter falls back to
  // 1. "abc" and empty values give 0 or 1. An empty DataBaseFile stays empty text. Section and key
  // names match in any case, and quotes and blanks around a value are dropped. Keys under
  // [SysOption] are not read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    WriteOptions(c.file);
    TOption option(OptionPath());
    option.Load();
    EXPECT_EQ(option.PortName, c.portName);
    EXPECT_EQ(option.DataBaseFile, c.dataBaseFile);
    EXPECT_EQ(option.AlwaysOpen, c.alwaysOpen);
    EXPECT_EQ(option.CurrentCardNo, c.currentCardNo);
  }
}

// The first Save writes only the doorlock section, with all ten keys in a fixed order and CRLF
// line ends. The counter goes from its default 1 to 2.
TEST_F(OptionTest, FirstSaveCreatesTheFileWithTheTenKeysInOrder) {
  TOption option(OptionPath());
  option.Load();
  ++option.CurrentCardNo;
  option.Save();
  EXPECT_EQ(OptionText(),
            "[DoorlockOption]\r\nPortName=COM1\r\nDataBaseFile=C:\\\r\nPassword=31415926\r\nLockTypeName=IC\r\n"
            "SystemCode=\r\nHotelCode=\r\nAlwaysOpen=0\r\nOpenInner=0\r\nVersionName=\r\nCurrentCardNo=2\r\n");
}

// The existing header keeps its capitals. The comment line and DelayMinutes stay where they were,
// and PortName and CurrentCardNo are rewritten in place. Keys that were missing are appended after
// them in the fixed order, and the [SysOption] section is untouched.
TEST_F(OptionTest, SaveKeepsOtherOwnersKeysAndTheCapitalisedHeader) {
  WriteOptions(
      "[SysOption]\r\nPassword=admin\r\nDoorlockPortNo=9000\r\n"
      "[DOORLOCKOPTION]\r\n; hand-written note\r\nDelayMinutes=15\r\nPortName=COM2\r\nCurrentCardNo=77\r\n");
  TOption option(OptionPath());
  option.Load();
  option.HotelCode = "H1";
  option.Save();
  EXPECT_EQ(OptionText(),
            "[SysOption]\r\nPassword=admin\r\nDoorlockPortNo=9000\r\n"
            "[DOORLOCKOPTION]\r\n; hand-written note\r\nDelayMinutes=15\r\nPortName=COM2\r\nCurrentCardNo=77\r\n"
            "DataBaseFile=C:\\\r\nPassword=31415926\r\nLockTypeName=IC\r\nSystemCode=\r\nHotelCode=H1\r\n"
            "AlwaysOpen=0\r\nOpenInner=0\r\nVersionName=\r\n");
}

// Non-ASCII text, a negative AlwaysOpen and a counter that fits in 32 bits all come back unchanged
// after the round trip.
TEST_F(OptionTest, EveryFieldSurvivesASaveAndLoad) {
  TOption saved(OptionPath());
  saved.DataBaseFile = "D:\\门锁\\数据.db";
  saved.PortName = "COM6";
  saved.Password = "87654321";
  saved.LockTypeName = "TM";
  saved.SystemCode = "系统01";
  saved.HotelCode = "酒店";
  saved.AlwaysOpen = -3;
  saved.OpenInner = 12;
  saved.VersionName = "V2.0 版";
  saved.CurrentCardNo = 16777213;
  saved.Save();

  TOption loaded(OptionPath());
  loaded.Load();
  EXPECT_EQ(loaded.DataBaseFile, saved.DataBaseFile);
  EXPECT_EQ(loaded.PortName, saved.PortName);
  EXPECT_EQ(loaded.Password, saved.Password);
  EXPECT_EQ(loaded.LockTypeName, saved.LockTypeName);
  EXPECT_EQ(loaded.SystemCode, saved.SystemCode);
  EXPECT_EQ(loaded.HotelCode, saved.HotelCode);
  EXPECT_EQ(loaded.AlwaysOpen, saved.AlwaysOpen);
  EXPECT_EQ(loaded.OpenInner, saved.OpenInner);
  EXPECT_EQ(loaded.VersionName, saved.VersionName);
  EXPECT_EQ(loaded.CurrentCardNo, saved.CurrentCardNo);
}

// Fields hold UTF-8 in memory while the file holds code page 936 bytes. A character that code page
// lacks is written as "?".
TEST_F(OptionTest, TextIsStoredInCodePage936) {
  TOption option(OptionPath());
  option.DataBaseFile = "D:\\门锁.db";
  option.VersionName = "x\xF0\x9F\x98\x80y";  // an emoji code page 936 cannot hold
  option.Save();
  const std::string text = OptionText();
  EXPECT_NE(text.find("DataBaseFile=D:\\\xC3\xC5\xCB\xF8.db\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("VersionName=x?y\r\n"), std::string::npos) << text;
}

TEST_F(OptionTest, CounterIsStoredAsItsLow32Bits) {
  const struct {
    int64_t inMemory;
    const char* inFile;
    int64_t readBack;
  } cases[] = {
      {2, "2", 2},
      {0, "0", 0},
      {2147483647, "2147483647", 2147483647},
      // Low 32 bits that read as a negative number give the default.
      {2147483648, "-2147483648", 1},
      {4294967295, "-1", 1},
      {4294967296 + 5, "5", 5},
      {-2, "-2", 1},
  };
  // Worked rows: 2147483648 has low bits 0x80000000, so it is written as -2147483648 and read back
  // as the default 1. 4294967296+5 keeps only 5. -2 is written as -2 and read back as 1, because a
  // negative counter is refused on load.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inMemory);
    TOption option(OptionPath());
    option.CurrentCardNo = c.inMemory;
    option.Save();
    EXPECT_EQ(ini::IniFile(OptionPath()).ReadValue("DoorlockOption", "CurrentCardNo"), c.inFile);
    TOption loaded(OptionPath());
    loaded.Load();
    EXPECT_EQ(loaded.CurrentCardNo, c.readBack);
  }
}

// Only "COM" followed by one digit from 1 to 9, in that exact case and with no blanks, gives a
// number. Everything else gives 0, including "COM0" and "COM10".
TEST_F(OptionTest, PortNumberOnlyForExactComNames) {
  const struct {
    const char* name;
    int32_t number;
  } cases[] = {
      {"COM1", 1}, {"COM2", 2}, {"COM5", 5}, {"COM9", 9},  {"COM10", 0}, {"com1", 0}, {"Com2", 0},
      {"", 0},     {"COM", 0},  {"COM0", 0}, {" COM1", 0}, {"COM1 ", 0}, {"COMA", 0}, {"LPT1", 0},
  };
  TOption option(OptionPath());
  for (const auto& c : cases) {
    option.PortName = c.name;
    EXPECT_EQ(option.GetPortNumber(), c.number) << '"' << c.name << '"';
  }
}

// On a read-only file Save throws IniError with the path in its message. The file keeps its old
// bytes, and the fields keep the values that were not saved.
TEST_F(OptionTest, ReadOnlyFileRefusesTheSaveAndStaysAsItWas) {
  const std::string before = "[DoorlockOption]\r\nPortName=COM2\r\nCurrentCardNo=10\r\n";
  WriteOptions(before);
  ASSERT_EQ(::chmod(OptionPath().c_str(), 0444), 0);
  TOption option(OptionPath());
  option.Load();
  option.PortName = "COM3";
  option.CurrentCardNo = 11;
  try {
    option.Save();
    FAIL() << "the save did not fail";
  } catch (const ini::IniError& error) {
    EXPECT_EQ(std::string(error.what()), "Unable to write to " + OptionPath().string());
  }
  EXPECT_EQ(OptionText(), before);
  EXPECT_EQ(option.PortName, "COM3");
  EXPECT_EQ(option.CurrentCardNo, 11);
}

// Without write access to the folder, even the first save cannot create anything. The folder mode
// is restored before the check, so the fixture can remove its folder.
TEST_F(OptionTest, FolderWithoutWriteAccessRefusesTheFirstSave) {
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0555), 0);
  TOption option(OptionPath());
  EXPECT_THROW(option.Save(), ini::IniError);
  ::chmod(dir_.path().c_str(), 0755);
  EXPECT_FALSE(std::filesystem::exists(OptionPath()));
}

// What the card-encoder device does for every card: hold the options, read the
// port, advance the serial, save.
int64_t IssueSerial(TOption& option) {
  // The guard from Lock is held until return, so reading the counter, advancing it and saving form
  // one step. Without it, two threads could issue the same serial. The modulo wraps the counter
  // from 16777213 back to 0.
  auto hold = option.Lock();
  EXPECT_EQ(option.GetPortNumber(), 3);
  option.CurrentCardNo = (option.CurrentCardNo + 1) % 16777214;
  option.Save();
  return option.CurrentCardNo;
}

// Six threads each issue 40 serials from the default 1, which gives 2 to 241. A seventh thread
// changes DataBaseFile under the lock and saves the TSysOption without it. Those saves must not
// write back an older counter.
TEST_F(OptionTest, ConcurrentAdvancesGiveDistinctSerialsAndTheFileKeepsTheLast) {
  TOption option(OptionPath());
  option.PortName = "COM3";
  TSysOption sysOption(OptionPath());
  sysOption.Password = "admin";

  constexpr int kThreads = 6;
  constexpr int kCards = 40;
  std::vector<std::vector<int64_t>> issued(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCards; ++i) issued[t].push_back(IssueSerial(option));
    });
  }
  // The options dialog and a password change save meanwhile from "the main thread".
  threads.emplace_back([&] {
    for (int i = 0; i < 30; ++i) {
      {
        auto hold = option.Lock();
        option.DataBaseFile = i % 2 ? "D:\\a.db" : "E:\\b.db";
        option.Save();
      }
      sysOption.Save();
    }
  });
  for (auto& thread : threads) thread.join();

  // Sorted lists show that each thread saw its own serials rise. A union of 240 entries means no
  // serial was issued twice.
  std::set<int64_t> all;
  for (const auto& serials : issued) {
    EXPECT_TRUE(std::is_sorted(serials.begin(), serials.end()));
    all.insert(serials.begin(), serials.end());
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kCards));
  EXPECT_EQ(*all.begin(), 2);
  EXPECT_EQ(*all.rbegin(), 1 + kThreads * kCards);

  // The counter in the file must equal the largest serial issued, so no later save replaced it
  // with an older value. The system password must survive every doorlock save.
  TOption loaded(OptionPath());
  loaded.Load();
  EXPECT_EQ(loaded.CurrentCardNo, 1 + kThreads * kCards);
  TSysOption loadedSys(OptionPath());
  loadedSys.Load();
  EXPECT_EQ(loadedSys.Password, "admin");
}

// OptionUnitInitialization sets the global Option to a TOption on Option.ini in the program's
// folder.
TEST_F(OptionTest, InitializationLoadsTheFileBesideTheProgram) {
  OptionUnitInitialization();
  ASSERT_NE(Option, nullptr);
  EXPECT_EQ(Option->FileName, files::ProgramDir() / "Option.ini");
}

}  // namespace
}  // namespace vqtm::settings
