// The passive adapter's reset pulse and bit slots, against the adapter
// emulator on a pseudo-terminal.
#include "platform/serial/UartOneWire.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <vector>

#include "support/adapter/ButtonOnAdapter.h"

namespace vqtm::serial {
namespace {

using onewire::ButtonKind;
using test::BusEvent;
using test::ButtonOnAdapter;
using test::PassiveAdapterEmulator;
using Clock = std::chrono::steady_clock;

// Every test starts with a blank Ds1991 button on the emulated adapter and the adapter's device
// open; rom_ keeps that button's ROM to compare with.
class UartOneWireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    onewire::ButtonImage image = onewire::BlankButton(ButtonKind::Ds1991);
    rom_ = image.rom;
    card_.Put(image);
    ASSERT_TRUE(port_.Open(card_.DevicePath()));
  }

  // Sends 0x33 as byte slots, then touches 0xFF eight times and keeps each value as one ROM byte;
  // each of these bytes must have every slot echoed.
  std::vector<uint8_t> ReadRom() {
    TouchByteSlots(port_, 0x33);
    std::vector<uint8_t> rom;
    for (int i = 0; i < 8; ++i) {
      SlotByte in = TouchByteSlots(port_, 0xFF);
      EXPECT_TRUE(in.allEchoed);
      rom.push_back(in.value);
    }
    return rom;
  }

  ButtonOnAdapter card_;
  SerialPort port_;
  onewire::RomCode rom_{};
};

TEST_F(UartOneWireTest, ResetSeesThePresencePulse) {
  ResetEcho echo = SendResetPulse(port_);
  EXPECT_EQ(echo.count, 1u);
  // With a button present the adapter answers the reset byte with kPresenceEcho instead of echoing
  // it.
  EXPECT_EQ(echo.value, PassiveAdapterEmulator::kPresenceEcho);
  EXPECT_TRUE(echo.PresenceSeen());
  auto resets = card_.adapter().Resets();
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(resets[0].sent, kResetByte);
  EXPECT_EQ(resets[0].rate, kResetRate);
}

TEST_F(UartOneWireTest, ResetLeavesTheLineReadyForSlots) {
  // The port is first set to 9600 baud, 2 stop bits and empty time-outs, so the checks below can
  // only pass if SendResetPulse itself leaves the slot rate, 1 stop bit and its own time-outs.
  ASSERT_TRUE(port_.WriteLineSettings({9600, 8, Parity::None, 2, false}));
  port_.SetTimeouts({});
  SendResetPulse(port_);
  auto settings = port_.ReadLineSettings();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->baudRate, kSlotRate);
  EXPECT_EQ(settings->stopBits, 1);
  const CommTimeouts& t = port_.Timeouts();
  EXPECT_EQ(t.readIntervalTimeout, kMaxDword);
  EXPECT_EQ(t.readTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(t.readTotalTimeoutConstant, 1000u);
  EXPECT_EQ(t.writeTotalTimeoutMultiplier, 1000u);
  EXPECT_EQ(t.writeTotalTimeoutConstant, 0u);
}

TEST_F(UartOneWireTest, SlotsReadTheRomLeastSignificantBitFirst) {
  SendResetPulse(port_);
  EXPECT_EQ(ReadRom(), std::vector<uint8_t>(rom_.begin(), rom_.end()));
  // Every slot went out as 0xFF or 0x00 at the slot rate, one byte per 8.
  auto events = card_.adapter().Transcript();
  // 10 events: the reset, the byte for 0x33, then one for each of the 8 ROM bytes.
  ASSERT_EQ(events.size(), 10u);
  EXPECT_EQ(events[1].sent, 0x33);
  EXPECT_TRUE(card_.adapter().OnlyWholeSlots());
}

TEST_F(UartOneWireTest, AdapterWithoutButtonEchoesEverything) {
  card_.Remove();
  ResetEcho echo = SendResetPulse(port_);
  EXPECT_EQ(echo.count, 1u);
  EXPECT_EQ(echo.value, kResetByte);
  EXPECT_FALSE(echo.PresenceSeen());
  // Without a button nothing pulls the line, so each slot echoes as sent and the byte read equals
  // the byte written, e.g. 0x5A gives 0x5A.
  for (uint8_t out : {0x00, 0x5A, 0xFF}) {
    SlotByte in = TouchByteSlots(port_, out);
    EXPECT_EQ(in.value, out);
    EXPECT_TRUE(in.allEchoed);
  }
}

// A silent adapter leaves the reset to wait out the read total constant of 1000 ms that the reset
// sets (see ResetLeavesTheLineReadyForSlots).
TEST_F(UartOneWireTest, NoAdapterGivesNoEchoAfterTheReadTimeout) {
  card_.adapter().SetAdapterPresent(false);
  auto start = Clock::now();
  ResetEcho echo = SendResetPulse(port_);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(echo.count, 0u);
  EXPECT_FALSE(echo.PresenceSeen());
}

TEST_F(UartOneWireTest, SlotsWithoutEchoReadBackWhatWasSent) {
  card_.adapter().SetAdapterPresent(false);
  // 20 ms time-outs keep the unechoed slots short; without echoes the value falls back to the bits
  // sent, and allEchoed tells the caller so.
  port_.SetTimeouts({kMaxDword, 0, 20, 20, 0});
  SlotByte in = TouchByteSlots(port_, 0xA5);
  EXPECT_EQ(in.value, 0xA5);
  EXPECT_FALSE(in.allEchoed);
}

// Times the calling thread went to sleep: in a wait or a blocking call.
// Being preempted on a busy machine does not count.
long SleepsOfThisThread() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  // ru_nvcsw counts voluntary context switches only, so being preempted does not change it.
  return usage.ru_nvcsw;
}

TEST(UartOneWireClosedPort, ResetFindsNothing) {
  SerialPort closed;
  // A first round brings the code in, so that no page fault can wait below.
  SendResetPulse(closed);
  TouchByteSlots(closed, 0xFF);
  const long sleeps = SleepsOfThisThread();
  EXPECT_EQ(SendResetPulse(closed).count, 0u);
  EXPECT_FALSE(TouchByteSlots(closed, 0xFF).allEchoed);
  // An equal count shows that neither call blocked on the closed port.
  EXPECT_EQ(SleepsOfThisThread(), sleeps) << "a closed port waited for an echo";
}

}  // namespace
}  // namespace vqtm::serial
