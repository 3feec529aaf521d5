/*
 * Drives a DS1991 button through the serial 1-Wire adapter, building every transaction from resets
 * and byte slots on the port that the object owns. A subkey command sends Skip ROM, the command,
 * the address and its complement, then clocks the eight id bytes and sends the eight password
 * bytes. ReadSubKey and WritePassword end with a reset. BeginWriteSubKey stops without one, so the
 * record bytes can follow through SendCells.
 */
#include "cardlib/serial/SerialBus.h"

#include <array>

#include "cardlib/OneWireCommands.h"
#include "platform/serial/UartOneWire.h"

namespace vqtm::serialcard {
namespace {

using cardlib::kReadByte;
using cardlib::kReadRom;
using cardlib::kReadSubkey;
using cardlib::kSkipRom;
using cardlib::kWritePassword;
using cardlib::kWriteSubkey;
// Subkey 0: Write Password addresses the subkey, the data commands its first
// data byte.
constexpr int32_t kPasswordAddress = 0x00;
constexpr int32_t kDataAddress = 0x10;
constexpr int kRomBytes = 8;
constexpr int kIdBytes = 8;

}  // namespace

SerialBus::SerialBus(const std::string& portName) { port_.OpenByName(portName); }

int SerialBus::owresetcheck() { return static_cast<int>(serial::SendResetPulse(port_).count); }

void SerialBus::owreset() { serial::SendResetPulse(port_); }

int32_t SerialBus::owtouchbyte(int32_t out) {
  return serial::TouchByteSlots(port_, static_cast<uint8_t>(out & 0xFF)).value;
}

int32_t SerialBus::ReadFamily() {
  owtouchbyte(kReadRom);
  int32_t family = owtouchbyte(kReadByte);
  // The other seven ROM bytes are clocked out and thrown away, so Read ROM runs to its end before
  // the reset.
  for (int i = 1; i < kRomBytes; ++i) owtouchbyte(kReadByte);
  owreset();
  return family;
}

void SerialBus::WritePassword(const CardPassword& password) {
  BeginSubkeyCommand(kWritePassword, kPasswordAddress);
  std::array<Cell, kIdBytes> id{};
  // The button's current id is captured here, so that it can be sent back and then written again
  // unchanged as the new id.
  for (Cell& byte : id) byte = owtouchbyte(kReadByte);
  SendCells(id.data(), kIdBytes);  // the id sent back
  SendCells(id.data(), kIdBytes);  // the new id: unchanged
  SendPassword(password);
  owreset();
}

void SerialBus::BeginWriteSubKey(const CardPassword& password) {
  BeginSubkeyCommand(kWriteSubkey, kDataAddress);
  for (int i = 0; i < kIdBytes; ++i) owtouchbyte(kReadByte);
  SendPassword(password);
}

void SerialBus::SendCells(const Cell* cells, int count) {
  for (int i = 0; i < count; ++i) owtouchbyte(cells[i]);
}

SubkeyData SerialBus::ReadSubKey(const CardPassword& password) {
  BeginSubkeyCommand(kReadSubkey, kDataAddress);
  for (int i = 0; i < kIdBytes; ++i) owtouchbyte(kReadByte);
  SendPassword(password);
  SubkeyData data{};
  for (Cell& byte : data) byte = owtouchbyte(kReadByte);
  owreset();
  return data;
}

void SerialBus::BeginSubkeyCommand(int32_t command, int32_t address) {
  owtouchbyte(kSkipRom);
  owtouchbyte(command);
  owtouchbyte(address);
  // The complement follows the address as its check: 0x10 gives 0xEF, and 0x00 gives 0xFF.
  owtouchbyte(~address & 0xFF);
}

void SerialBus::SendPassword(const CardPassword& password) {
  for (uint8_t byte : password) owtouchbyte(byte);
}

}  // namespace vqtm::serialcard
