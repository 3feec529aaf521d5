// A 1-Wire button as the bus sees it, one time slot at a time.
//
// The bus master (a TMEX adapter, or a passive serial adapter that turns UART
// frames into slots) drives the button through three calls:
//   ResetPulse()   a reset; answers true when the button sends a presence pulse;
//   TouchBit(b)    one time slot: the master writes b (a 1 is a read slot, the
//                  line is released) and gets the line value back; a button
//                  that sends a 0 pulls the line low, so the line is b AND the
//                  button's bit;
//   TouchByte(v)   eight slots, least significant bit first.
// The button keeps its protocol position between slots, so a master may stop
// in the middle of a byte and reset. Read ROM (0x33) and Skip ROM (0xCC) are
// answered here; each family adds its function commands behind them.
#pragma once

#include <cstdint>

#include "platform/onewire/RomCode.h"

namespace vqtm::onewire {

class Button {
 public:
  explicit Button(const RomCode& rom) : rom_(rom) {}
  virtual ~Button() = default;
  Button(const Button&) = delete;
  Button& operator=(const Button&) = delete;

  bool ResetPulse();
  bool TouchBit(bool masterBit);
  uint8_t TouchByte(uint8_t out);

  // The next `count` resets get no presence pulse, as if the button had lost
  // contact; it then ignores the bus until a reset it answers.
  void MissPresences(int count) { missingPresences_ = count; }

 protected:
  // What the button does during the next byte of a function command.
  struct Slot {
    enum class Kind { Receive, Send, Release };
    Kind kind = Kind::Release;
    uint8_t value = 0xFF;

    static Slot Receive() { return {Kind::Receive, 0xFF}; }
    static Slot Send(uint8_t value) { return {Kind::Send, value}; }
    static Slot Release() { return {Kind::Release, 0xFF}; }
  };

  // The function command that follows Read ROM or Skip ROM.
  virtual void BeginFunction(uint8_t command) = 0;
  virtual Slot NextFunctionSlot() = 0;
  // The byte as it stood on the line once all eight slots had passed.
  virtual void FunctionByteDone(uint8_t lineByte) = 0;
  // A reset arrived; `bitsIntoByte` tells how far into a byte it broke in.
  virtual void FunctionReset(int bitsIntoByte) = 0;

  const RomCode& Rom() const { return rom_; }

 private:
  enum class Stage { Silent, RomCommand, SendingRom, FunctionCommand, Function };

  Slot CurrentSlot();
  void ByteDone(uint8_t lineByte);

  RomCode rom_;
  Stage stage_ = Stage::Silent;
  int romIndex_ = 0;
  int missingPresences_ = 0;
  int bitIndex_ = 0;
  uint8_t lineByte_ = 0;
  Slot slot_;
};

}  // namespace vqtm::onewire
