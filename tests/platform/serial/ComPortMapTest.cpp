/*
 * Tests that DeviceForPort turns a port name into a device path. It reads the [Ports] section of
 * the Install.ini named by VQTM_INSTALL, and an entry there wins over the default. A relative
 * entry is resolved against that file's folder. An empty entry, or no file at all, leaves COMn for
 * n from 1 to 9 on /dev/ttyS(n-1). Any other name gives nothing, and so does a "virtual:" entry.
 */
#include "platform/serial/ComPortMap.h"

#include <gtest/gtest.h>

#include "platform/files/FileAccess.h"
#include "support/TempDir.h"

namespace vqtm::serial {
namespace {

using test::ScopedEnv;
using test::TempDir;

struct PortCase {
  const char* name;
  std::optional<std::string> expected;  // "@/" stands for the Install.ini folder
};

class ComPortMapTest : public ::testing::TestWithParam<PortCase> {
 protected:
  // The body runs after dir_ and install_ are built, so VQTM_INSTALL already points at the file
  // that is written here; each test gets a fresh folder and file.
  ComPortMapTest() {
    files::WriteWholeFile(dir_ / "Install.ini",
                          "[Ports]\nCOM2=/dev/ttyUSB7\nCOM3=adapters/usb0\nCOM4=\nTMEX1=virtual:e.card\n");
  }
  TempDir dir_;
  // Declared after dir_, so the folder already exists when this path is built from it.
  ScopedEnv install_{"VQTM_INSTALL", (dir_ / "Install.ini").string()};
};

TEST_P(ComPortMapTest, MapsNameToDevice) {
  const PortCase& c = GetParam();
  auto device = DeviceForPort(c.name);
  if (!c.expected) {
    EXPECT_FALSE(device) << c.name;
    return;
  }
  std::string expected = *c.expected;
  // Only the "@/" cases are rewritten, e.g. "@/adapters/usb0" becomes "<temp
  // folder>/adapters/usb0", since the temporary folder is only known at run time.
  if (expected.rfind("@/", 0) == 0) expected = (dir_.path() / expected.substr(2)).string();
  ASSERT_TRUE(device) << c.name;
  EXPECT_EQ(device->string(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ComPortMapTest,
    ::testing::Values(PortCase{"COM1", "/dev/ttyS0"}, PortCase{"COM2", "/dev/ttyUSB7"},
                      PortCase{"COM3", "@/adapters/usb0"}, PortCase{"COM4", "/dev/ttyS3"},
                      PortCase{"COM9", "/dev/ttyS8"}, PortCase{"COM0", std::nullopt},
                      PortCase{"COM10", std::nullopt}, PortCase{"LPT1", std::nullopt},
                      PortCase{"TMEX1", std::nullopt}, PortCase{"", std::nullopt}));

// The variable names a file that is never written, so every lookup falls back to the built-in
// default.
TEST(ComPortMapDefaults, WithoutInstallFileEveryPortTakesItsSerialDevice) {
  TempDir dir;
  ScopedEnv install("VQTM_INSTALL", (dir / "missing.ini").string());
  EXPECT_EQ(DeviceForPort("COM1"), std::filesystem::path("/dev/ttyS0"));
  EXPECT_EQ(DeviceForPort("COM4"), std::filesystem::path("/dev/ttyS3"));
}

}  // namespace
}  // namespace vqtm::serial
