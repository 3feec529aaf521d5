// The temporary file of a save of "Option.ini" carries the passwords as well:
// it must never be open to anyone but its owner. The test sees every
// temporary file at the last moment of its life, just before it is renamed
// over "Option.ini", by standing in for the C library's rename in this
// program (it passes each call on unchanged).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "service/settings/OptionFixture.h"
#include "service/settings/OptionUnit.h"
#include "service/settings/SysOptionUnit.h"

namespace {

struct RenamedFile {
  std::string from;
  mode_t mode;
};

std::mutex renamedMutex;
std::vector<RenamedFile> renamed;

void NoteRenamed(const char* from) {
  struct stat st {};
  if (::lstat(from, &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::lock_guard lock(renamedMutex);
  renamed.push_back({from, static_cast<mode_t>(st.st_mode & 07777)});
}

std::vector<RenamedFile> TakeRenamed() {
  std::lock_guard lock(renamedMutex);
  return std::exchange(renamed, {});
}

}  // namespace

extern "C" int rename(const char* from, const char* to) noexcept {
  using Rename = int (*)(const char*, const char*);
  static const auto next = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  NoteRenamed(from);
  return next(from, to);
}

namespace vqtm::settings {
namespace {

class OptionSaveSecrecyTest : public test::OptionFixture, public ::testing::WithParamInterface<std::optional<mode_t>> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      WriteOptions("[SysOption]\r\nDoorlockPortNo=9000\r\n");
      ASSERT_EQ(::chmod(OptionPath().c_str(), *GetParam()), 0);
    }
    TakeRenamed();
  }

  void ExpectOnlyOwnerMayReadTheTemporaryFile() {
    const std::vector<RenamedFile> files = TakeRenamed();
    ASSERT_EQ(files.size(), 1u) << "one replacement of the file";
    EXPECT_EQ(std::filesystem::path(files[0].from).filename().string().rfind(".Option.ini.", 0), 0u);
    EXPECT_EQ(files[0].mode & 077, 0u) << std::oct << files[0].mode;
  }
};

TEST_P(OptionSaveSecrecyTest, TemporaryFileOfTheDoorlockOptionsIsTheOwnersOnly) {
  TOption option(OptionPath());
  option.Load();
  option.Password = "27182818";
  option.Save();
  ExpectOnlyOwnerMayReadTheTemporaryFile();
}

TEST_P(OptionSaveSecrecyTest, TemporaryFileOfTheSystemOptionsIsTheOwnersOnly) {
  TSysOption sysOption(OptionPath());
  sysOption.Load();
  sysOption.SetPassword("front desk");
  sysOption.Save();
  ExpectOnlyOwnerMayReadTheTemporaryFile();
}

INSTANTIATE_TEST_SUITE_P(ExistingModes, OptionSaveSecrecyTest,
                         ::testing::Values(std::nullopt, std::optional<mode_t>(0644), std::optional<mode_t>(0666),
                                           std::optional<mode_t>(0600)),
                         [](const auto& info) {
                           if (!info.param) return std::string("NewFile");
                           char octal[8];
                           std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(*info.param));
                           return "From" + std::string(octal);
                         });

}  // namespace
}  // namespace vqtm::settings
