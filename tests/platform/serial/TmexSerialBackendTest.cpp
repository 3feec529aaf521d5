// The 1-Wire driver calls on a "serial:" port: a passive adapter, emulated on
// a pseudo-terminal, with an emulated button on its bus.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/files/FileAccess.h"
#include "platform/serial/SerialPort.h"
#include "platform/tmex/DriverFixture.h"
#include "platform/tmex/tmex.h"
#include "support/TempDir.h"
#include "support/adapter/ButtonOnAdapter.h"

namespace vqtm::tmex::test {
namespace {

using onewire::ButtonImage;
using onewire::ButtonKind;
using vqtm::test::BusEvent;
using vqtm::test::ButtonOnAdapter;
using Clock = std::chrono::steady_clock;

constexpr int16_t kAdapterPort = 1;
constexpr int16_t kMissingDevicePort = 2;

class TmexSerialBackend : public ::testing::Test {
 protected:
  // Port 1 is the emulated adapter; port 2 a device path, relative to the
  // folder of Install.ini, that does not exist.
  TmexSerialBackend() {
    files::WriteWholeFile(dir_ / "Install.ini", "[Ports]\r\nTMEX1=serial:" + card_.DevicePath() +
                                                    "\r\nTMEX2=serial:dev/absent\r\n");
    ButtonImage image = onewire::BlankButton(ButtonKind::Ds1991);
    rom_ = image.rom;
    card_.Put(image);
  }

  vqtm::test::TempDir dir_;
  vqtm::test::ScopedEnv install_{"VQTM_INSTALL", (dir_ / "Install.ini").string()};
  ButtonOnAdapter card_;
  onewire::RomCode rom_{};
};

TEST_F(TmexSerialBackend, ReadsTheRomOfTheButtonOnTheAdapter) {
  DriverSession session(kAdapterPort);
  ASSERT_GT(session.Handle(), 0);
  EXPECT_EQ(session.Setup(), 1);
  EXPECT_EQ(session.Reset(), 1);
  EXPECT_EQ(session.Touch(0x33), 0x33);
  EXPECT_EQ(session.Read(8), Bytes(rom_.begin(), rom_.end()));
  EXPECT_TRUE(card_.adapter().OnlyWholeSlots());
  auto resets = card_.adapter().Resets();
  ASSERT_EQ(resets.size(), 2u);  // TMSetup's and TMTouchReset's
  for (const BusEvent& reset : resets) EXPECT_EQ(reset.rate, 10473u);
}

TEST_F(TmexSerialBackend, WritesAndReadsADataSubkey) {
  ButtonImage image = onewire::BlankButton(ButtonKind::Ds1991);
  image.subkeys[0].password = kSecret;
  card_.Put(image);
  DriverSession session(kAdapterPort);
  ASSERT_EQ(session.Setup(), 1);
  const Bytes data = {0x01, 0x02, 0xA5, 0x5A, 0xFF, 0x00, 0x80};
  session.WriteData(data);
  EXPECT_EQ(session.ReadData(data.size()), data);
  session.End();
  image = card_.Image();
  EXPECT_EQ(Bytes(image.subkeys[0].data.begin(), image.subkeys[0].data.begin() + 7), data);
}

TEST_F(TmexSerialBackend, AdapterWithoutButtonHasNoPresence) {
  card_.Remove();
  DriverSession session(kAdapterPort);
  EXPECT_EQ(session.Setup(), 1);
  EXPECT_EQ(session.Reset(), 0);
  EXPECT_EQ(session.Touch(0x33), 0x33);
  EXPECT_EQ(session.Read(8), Bytes(8, 0xFF));
}

TEST_F(TmexSerialBackend, MissingAdapterFailsSetUpAndEveryExchange) {
  card_.adapter().SetAdapterPresent(false);
  DriverSession session(kAdapterPort);
  ASSERT_GT(session.Handle(), 0);
  auto start = Clock::now();
  EXPECT_NE(session.Setup(), 1);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1000));
  // The adapter is known to be silent now: the session never tries the line
  // again, so no exchange waits, and even an adapter that comes back is not
  // heard (it would answer a reset with presence and echo every slot).
  card_.adapter().SetAdapterPresent(true);
  EXPECT_EQ(session.Reset(), 0);
  EXPECT_LT(session.Touch(0x33), 0);
}

TEST_F(TmexSerialBackend, AdapterFallingSilentTurnsBytesIntoDriverErrors) {
  DriverSession session(kAdapterPort);
  ASSERT_EQ(session.Setup(), 1);
  ASSERT_EQ(session.Reset(), 1);
  card_.adapter().SetAdapterPresent(false);
  // Not the bits that were sent: those never reached a button.
  EXPECT_LT(session.Touch(0x33), 0);
  EXPECT_LT(session.Touch(0xFF), 0);
}

TEST_F(TmexSerialBackend, PortIsHeldForTheLengthOfTheSession) {
  {
    DriverSession session(kAdapterPort);
    ASSERT_GT(session.Handle(), 0);
    EXPECT_FALSE(serial::SerialPort().Open(card_.DevicePath()));
    DriverSession second(kAdapterPort);
    EXPECT_EQ(second.Handle(), 0);
  }
  serial::SerialPort after;
  EXPECT_TRUE(after.Open(card_.DevicePath()));
  DriverSession whileHeld(kAdapterPort);
  EXPECT_EQ(whileHeld.Handle(), 0);
}

TEST_F(TmexSerialBackend, MissingDeviceOpensNoSession) {
  DriverSession session(kMissingDevicePort);
  EXPECT_EQ(session.Handle(), 0);
  EXPECT_TRUE(card_.adapter().Transcript().empty());
}

}  // namespace
}  // namespace vqtm::tmex::test
