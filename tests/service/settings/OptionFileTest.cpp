// "Option.ini" holds the lock-system password and the administrator password's
// digest: what the saves leave on disk, and how a file saved by a Windows
// editor reads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "platform/ini/IniFile.h"
#include "service/settings/OptionFile.h"
#include "service/settings/OptionFixture.h"
#include "service/settings/OptionUnit.h"
#include "service/settings/SysOptionUnit.h"

namespace vqtm::settings {
namespace {

namespace fs = std::filesystem;

// Pairs a test-name prefix with a full load, change and save through one of the file's two owners.
struct Owner {
  const char* name;
  std::function<void(const fs::path&)> save;
};

// Raising CurrentCardNo makes the save write the DoorlockOption section that the mode test looks
// for.
const Owner kDoorlockOptions{"TOption", [](const fs::path& path) {
                               TOption option(path);
                               option.Load();
                               ++option.CurrentCardNo;
                               option.Save();
                             }};
// The mode test expects a DoorlockOption section after this save too, although it goes through the
// other owner.
const Owner kSystemOptions{"TSysOption", [](const fs::path& path) {
                             TSysOption sysOption(path);
                             sysOption.Load();
                             sysOption.SetPassword("front desk");
                             sysOption.Save();
                           }};

struct ModeCase {
  Owner owner;
  std::optional<mode_t> existing;  // nothing: the first save creates the file
  std::optional<mode_t> expected;  // nothing: the save is refused
};

class OptionFileModeTest : public test::OptionFixture, public ::testing::WithParamInterface<ModeCase> {};

// An existing file first gets the case's bits. The save must then leave 0600, keep a stricter
// writable mode, or throw IniError and leave the text untouched.
TEST_P(OptionFileModeTest, SaveLeavesTheFileToItsOwnerOnly) {
  const ModeCase& c = GetParam();
  const std::string before = "[SysOption]\r\nDoorlockPortNo=9000\r\n";
  if (c.existing) {
    WriteOptions(before);
    ASSERT_EQ(::chmod(OptionPath().c_str(), *c.existing), 0);
  }

  if (c.expected) {
    c.owner.save(OptionPath());
  } else {
    EXPECT_THROW(c.owner.save(OptionPath()), ini::IniError);
  }

  // The expectation is expected if set, else the unchanged existing mode. The zero fallback is
  // never used, since every case without existing has expected.
  const mode_t mode = vqtm::test::PermissionBits(OptionPath());
  EXPECT_EQ(mode, c.expected.value_or(c.existing.value_or(0))) << std::oct << mode;
  // Only the fixture's two files may remain, so no save, refused or not, leaves its temporary
  // file.
  EXPECT_EQ(vqtm::test::EntryNames(dir_.path()), (std::set<std::string>{"Install.ini", "Option.ini"}));
  // Reset to 0600 so OptionText can read a file left write-only or read-only.
  ASSERT_EQ(::chmod(OptionPath().c_str(), 0600), 0);
  if (c.expected) {
    EXPECT_NE(OptionText().find("[DoorlockOption]"), std::string::npos);
  } else {
    EXPECT_EQ(OptionText(), before);
  }
}

// Eight cases per owner, sixteen in all: new, widened modes narrowed to 0600, 0600 itself,
// write-only kept, and two read-only modes refused.
std::vector<ModeCase> ModeCases() {
  std::vector<ModeCase> cases;
  for (const Owner& owner : {kDoorlockOptions, kSystemOptions}) {
    cases.push_back({owner, std::nullopt, 0600});
    cases.push_back({owner, 0644, 0600});
    cases.push_back({owner, 0666, 0600});
    cases.push_back({owner, 0640, 0600});
    cases.push_back({owner, 0600, 0600});
    cases.push_back({owner, 0200, 0200});  // stricter still: stays so
    cases.push_back({owner, 0400, std::nullopt});
    cases.push_back({owner, 0444, std::nullopt});
  }
  return cases;
}

// Spells the mode as three octal digits: 0644 gives 6, 4, 4 and the name TOptionFrom644; no mode
// gives TOptionNew.
std::string ModeCaseName(const ::testing::TestParamInfo<ModeCase>& info) {
  const ModeCase& c = info.param;
  std::string name = c.owner.name;
  name += c.existing ? "From" + std::to_string(*c.existing >> 6) + std::to_string((*c.existing >> 3) & 7) +
                           std::to_string(*c.existing & 7)
                     : std::string("New");
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, OptionFileModeTest, ::testing::ValuesIn(ModeCases()), ModeCaseName);

void PutLeftoverIn(const fs::path& folder, const std::string& name) {
  std::ofstream(folder / name, std::ios::binary) << "[DoorlockOption]\r\nPassword=31415926\r\n";
  ASSERT_EQ(::chmod((folder / name).c_str(), 0600), 0);
}

// A save killed between writing its temporary file and renaming it leaves
// that file, with the passwords in it, beside "Option.ini".
class InterruptedSaveTest : public test::OptionFixture, public ::testing::WithParamInterface<Owner> {
 protected:
  void PutLeftover(const std::string& name) const { PutLeftoverIn(dir_.path(), name); }
};

TEST_P(InterruptedSaveTest, NextSaveRemovesWhatAKilledSaveLeft) {
  // Two leftovers with six-character suffixes and one ending in .bak; only the first two are taken
  // as a killed save's files.
  PutLeftover(".Option.ini.k1LLed");
  PutLeftover(".Option.ini.Zz0aB9");
  PutLeftover(".Option.ini.bak");  // not the form of a temporary file

  GetParam().save(OptionPath());

  EXPECT_EQ(vqtm::test::EntryNames(dir_.path()), (std::set<std::string>{"Install.ini", "Option.ini", ".Option.ini.bak"}));
}

TEST_P(InterruptedSaveTest, ARefusedSaveStillRemovesThem) {
  WriteOptions("[SysOption]\r\n");
  // Read-only so the save throws; the leftover must still be gone, so the cleanup runs even when
  // the save is refused.
  ASSERT_EQ(::chmod(OptionPath().c_str(), 0400), 0);
  PutLeftover(".Option.ini.k1LLed");

  EXPECT_THROW(GetParam().save(OptionPath()), ini::IniError);

  EXPECT_EQ(vqtm::test::EntryNames(dir_.path()), (std::set<std::string>{"Install.ini", "Option.ini"}));
}

INSTANTIATE_TEST_SUITE_P(Owners, InterruptedSaveTest, ::testing::Values(kDoorlockOptions, kSystemOptions),
                         [](const auto& info) { return std::string(info.param.name); });

using InterruptedSaveRemovalTest = test::OptionFixture;

// Removal works from the option file's path, so a leftover named after another file in the folder
// survives.
TEST_F(InterruptedSaveRemovalTest, TakesOnlyTheTemporaryFilesOfTheOptionFile) {
  PutLeftoverIn(dir_.path(), ".Option.ini.k1LLed");
  PutLeftoverIn(dir_.path(), ".Client.db.k1LLed");
  RemoveInterruptedSaves(OptionPath());
  EXPECT_EQ(vqtm::test::EntryNames(dir_.path()), (std::set<std::string>{"Install.ini", ".Client.db.k1LLed"}));
}

// Windows editors start the file with a UTF-8 byte-order mark. Before the
// first section it would hide that section: the administrator password's
// digest would be lost and the installation's initial password would open the
// options again.
using ByteOrderMarkTest = test::OptionFixture;

// Both owners read through the leading mark. After both save, the file still begins with the mark
// and the unchanged SysOption section, and holds the serial 41 raised to 42.
TEST_F(ByteOrderMarkTest, DoesNotHideTheFirstSection) {
  WriteOptions("\xEF\xBB\xBF[SysOption]\r\nPassword=desk\r\nDoorlockPortNo=9000\r\n"
               "[DoorlockOption]\r\nPortName=COM3\r\nCurrentCardNo=41\r\n");
  TSysOption sysOption(OptionPath());
  sysOption.Load();
  EXPECT_TRUE(sysOption.CheckPassword("desk"));
  EXPECT_EQ(sysOption.DoorlockPortNo, 9000);

  TOption option(OptionPath());
  option.Load();
  EXPECT_EQ(option.PortName, "COM3");
  ++option.CurrentCardNo;
  option.Save();
  sysOption.Save();

  const std::string text = OptionText();
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF[SysOption]\r\nPassword=desk\r\nDoorlockPortNo=9000\r\n", 0), 0u) << text;
  // Equal first and last positions mean the header appears exactly once, so no second SysOption
  // section was added beside one hidden by the mark.
  EXPECT_EQ(text.find("[SysOption]"), text.rfind("[SysOption]")) << "one section only:\n" << text;
  EXPECT_NE(text.find("CurrentCardNo=42\r\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace vqtm::settings
