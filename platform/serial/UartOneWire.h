// The 1-Wire bus driven through a passive adapter on a serial port: the
// adapter ties transmit and receive to the bus, so every UART byte comes back
// and a button that holds the bus low turns echoed bits to 0.
//
// A reset pulse is the byte 0xF0 at 10473 baud (the start bit and four low
// data bits keep the bus low for about 477 us); a bit slot is one byte at
// 115200 baud, 0xFF for a 1 (only the start bit is low, about 8.7 us) and 0x00
// for a 0 (about 78 us low). Both card libraries' serial paths share this code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/serial/SerialPort.h"

namespace vqtm::serial {

inline constexpr uint32_t kResetRate = 10473;
inline constexpr uint32_t kSlotRate = 115200;
inline constexpr uint8_t kResetByte = 0xF0;
inline constexpr uint8_t kSlotOne = 0xFF;
inline constexpr uint8_t kSlotZero = 0x00;

// Every reset sets these again: a one-byte read waits up to 1000 ms, a
// one-byte write gives up after 1000 ms.
inline constexpr CommTimeouts kBusTimeouts{kMaxDword, 0, 1000, 1000, 0};

struct ResetEcho {
  std::size_t count = 0;  // 0: nothing came back (no adapter, or no port)
  uint8_t value = 0;
  // A presence pulse pulls some of the bits that the reset byte releases low.
  bool PresenceSeen() const { return count == 1 && value != kResetByte; }
};

// Sets the time-outs, switches to 10473 baud 8N1 with DTR on, sends the reset
// byte and reads its echo, then switches to 115200 baud for the bit slots.
ResetEcho SendResetPulse(SerialPort& port);

struct SlotByte {
  uint8_t value = 0;
  bool allEchoed = true;  // false when some slot's echo did not come in time
};

// Exchanges one byte as eight bit slots, least significant bit first. The
// bit of a slot is bit 0 of its echo; a slot whose echo does not come reads
// back the bit that was sent.
SlotByte TouchByteSlots(SerialPort& port, uint8_t out);

}  // namespace vqtm::serial
