// The 1-Wire bus of one card library call: the serial port named by the
// call's port number, with the passive adapter's reset and bit slots on it,
// and the DS1991 command sequences the library sends. The port is opened on
// construction and closed when the object goes, on every return path.
#pragma once

#include <cstdint>
#include <string>

#include "cardlib/OneWireCommands.h"
#include "cardlib/serial/SerialCardPassword.h"
#include "cardlib/serial/SerialRecords.h"
#include "platform/serial/SerialPort.h"

namespace vqtm::serialcard {

using cardlib::kFamilyDs1991;

class SerialBus {
 public:
  // Opens the port for this caller alone. A port that fails to open is not
  // reported here: it gives no echo on the first reset.
  explicit SerialBus(const std::string& portName);

  // A reset with presence test: the number of echo bytes read (0: no adapter
  // on the port, or the port is not open).
  int owresetcheck();
  void owreset();
  // One byte over eight bit slots; reading a byte is sending 0xFF.
  int32_t owtouchbyte(int32_t out);

  // Read ROM, then a reset: the family code, the first of the eight bytes.
  int32_t ReadFamily();
  // Write Password on data subkey 0: the id read is sent back and again as
  // the new id (unchanged), then `password` becomes the subkey's password.
  void WritePassword(const CardPassword& password);
  // Write SubKey from the first data byte of subkey 0, up to and including
  // the password; the record bytes follow with SendCells.
  void BeginWriteSubKey(const CardPassword& password);
  // Sends the low 8 bits of each cell.
  void SendCells(const Cell* cells, int count);
  // Read SubKey from the first data byte of subkey 0: all 48 bytes, then a reset.
  SubkeyData ReadSubKey(const CardPassword& password);

 private:
  void BeginSubkeyCommand(int32_t command, int32_t address);
  void SendPassword(const CardPassword& password);

  serial::SerialPort port_;
};

}  // namespace vqtm::serialcard
