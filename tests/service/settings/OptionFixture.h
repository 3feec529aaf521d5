// A private program folder for the options tests: "Option.ini" in a temporary
// folder and an installation settings file of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files/FileAccess.h"
#include "support/TempDir.h"

namespace vqtm::settings::test {

class OptionFixture : public ::testing::Test {
 protected:
  // The installation's initial passwords for these tests (not those of any real installation).
  static constexpr const char* kLockPassword = "31415926";

  OptionFixture() : install_("VQTM_INSTALL", (dir_ / "Install.ini").string()) {
    WriteFile(dir_ / "Install.ini", "[Service]\r\nLockPassword=" + std::string(kLockPassword) + "\r\n");
  }

  std::filesystem::path OptionPath() const { return dir_ / "Option.ini"; }

  static void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string OptionText() const { return files::ReadWholeFile(OptionPath()).value_or("<missing>"); }
  void WriteOptions(const std::string& bytes) const { WriteFile(OptionPath(), bytes); }

  vqtm::test::TempDir dir_;
  vqtm::test::ScopedEnv install_;
};

}  // namespace vqtm::settings::test
