/*
 * Tests that a bare door-lock device with no overrides does nothing: every operation returns
 * false, card numbers stay unchanged, and no global device exists beforehand.
 */
#include "service/device/BaseDoorlockUnit.h"

#include <gtest/gtest.h>

namespace vqtm::device {
namespace {

TEST(BaseDoorlock, DeviceThatOverridesNothingAnswersFalseAndKeepsTheCardNumber) {
  TBaseDoorlock device;
  device.ShowOptions();
  device.Beep();
  EXPECT_FALSE(device.OpenPort());
  EXPECT_FALSE(device.ClosePort());
  EXPECT_FALSE(device.EraseCard());

  int64_t cardNo = 4711;
  // The failing write must leave the card number parameter exactly as passed in.
  EXPECT_FALSE(device.WriteCard("", "1", "2", "1101", "Guest", 45000.5, 45000.5, 45002.5, 45002.5, false, cardNo));
  EXPECT_EQ(cardNo, 4711);
  EXPECT_FALSE(device.ReadCard(cardNo));
  EXPECT_EQ(cardNo, 4711);
}

TEST(BaseDoorlock, NoDeviceIsSetBeforeTheRunStoresOne) { EXPECT_EQ(DoorlockDevice, nullptr); }

}  // namespace
}  // namespace vqtm::device
