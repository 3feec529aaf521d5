/*
 * Drives 1-Wire resets and bit slots over a serial port whose echo shows the bus. A reset switches
 * the line to the reset framing and leaves it at the slot rate, so TouchByteSlots relies on
 * SendResetPulse having run first on the port.
 */
#include "platform/serial/UartOneWire.h"

namespace vqtm::serial {
namespace {

// Changes only the rate and keeps the rest of the framing; when the settings cannot be read, the
// line is left as it was.
void SwitchRate(SerialPort& port, uint32_t rate) {
  auto settings = port.ReadLineSettings();
  if (!settings) return;
  settings->baudRate = rate;
  port.WriteLineSettings(*settings);
}

void SwitchToResetLine(SerialPort& port) {
  auto settings = port.ReadLineSettings();
  if (!settings) return;
  settings->baudRate = kResetRate;
  settings->dataBits = 8;
  settings->parity = Parity::None;
  settings->stopBits = 1;
  settings->dtr = true;
  port.WriteLineSettings(*settings);
}

}  // namespace

ResetEcho SendResetPulse(SerialPort& port) {
  port.SetTimeouts(kBusTimeouts);
  SwitchToResetLine(port);
  uint8_t byte = kResetByte;
  port.Write(&byte, 1);
  ResetEcho echo;
  // The echo is read into the same buffer, so with no echo the value stays kResetByte and count 0
  // keeps PresenceSeen false.
  echo.count = port.Read(&byte, 1);
  echo.value = byte;
  SwitchRate(port, kSlotRate);
  return echo;
}

SlotByte TouchByteSlots(SerialPort& port, uint8_t out) {
  SlotByte result;
  for (int bit = 0; bit < 8; ++bit) {
    // One buffer for the slot sent and the echo read, so a missing echo
    // leaves the bit that was sent.
    uint8_t slot = ((out >> bit) & 1) != 0 ? kSlotOne : kSlotZero;
    port.Write(&slot, 1);
    if (port.Read(&slot, 1) != 1) result.allEchoed = false;
    // Only bit 0 of the echo counts, e.g. a 0xFF slot echoed as 0xFE because the bus was held low
    // reads as 0.
    result.value = static_cast<uint8_t>(result.value | ((slot & 1) << bit));
  }
  return result;
}

}  // namespace vqtm::serial
