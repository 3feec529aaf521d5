/*
 * Plays the button's side of 1-Wire bit by bit. Each slot is ANDed onto the line, and every eighth
 * slot completes a byte that moves the stage machine. In the Function stage the subclass hooks
 * choose what to drive and see each byte and reset.
 */
#include "platform/onewire/Button.h"

namespace vqtm::onewire {

namespace {
constexpr uint8_t kReadRom = 0x33;
constexpr uint8_t kSkipRom = 0xCC;
}  // namespace

bool Button::ResetPulse() {
  // A reset during a function command reports how many bits of the byte had passed, before those
  // counters are cleared.
  if (stage_ == Stage::Function) FunctionReset(bitIndex_);
  bitIndex_ = 0;
  lineByte_ = 0;
  if (missingPresences_ > 0) {
    --missingPresences_;
    stage_ = Stage::Silent;
    return false;
  }
  stage_ = Stage::RomCommand;
  return true;
}

Button::Slot Button::CurrentSlot() {
  switch (stage_) {
    case Stage::RomCommand:
    case Stage::FunctionCommand:
      return Slot::Receive();
    case Stage::SendingRom:
      return Slot::Send(rom_[romIndex_]);
    case Stage::Function:
      return NextFunctionSlot();
    case Stage::Silent:
      break;
  }
  return Slot::Release();
}

bool Button::TouchBit(bool masterBit) {
  // The slot is chosen once, at the first bit, and held for the whole byte.
  if (bitIndex_ == 0) slot_ = CurrentSlot();
  // Receive and Release slots leave the line high. For Send 0x33 at bit 2 the button bit is 0, so
  // the line reads 0 whatever the master sends.
  bool buttonBit = slot_.kind != Slot::Kind::Send || ((slot_.value >> bitIndex_) & 1) != 0;
  bool line = masterBit && buttonBit;
  if (line) lineByte_ |= static_cast<uint8_t>(1u << bitIndex_);
  if (++bitIndex_ == 8) {
    uint8_t done = lineByte_;
    bitIndex_ = 0;
    lineByte_ = 0;
    ByteDone(done);
  }
  return line;
}

uint8_t Button::TouchByte(uint8_t out) {
  uint8_t in = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (TouchBit(((out >> bit) & 1) != 0)) in |= static_cast<uint8_t>(1u << bit);
  }
  return in;
}

void Button::ByteDone(uint8_t lineByte) {
  switch (stage_) {
    case Stage::RomCommand:
      if (lineByte == kReadRom) {
        stage_ = Stage::SendingRom;
        romIndex_ = 0;
      } else {
        // Any other ROM command makes the button silent until the next reset.
        stage_ = lineByte == kSkipRom ? Stage::FunctionCommand : Stage::Silent;
      }
      break;
    case Stage::SendingRom:
      if (++romIndex_ == static_cast<int>(rom_.size())) stage_ = Stage::FunctionCommand;
      break;
    case Stage::FunctionCommand:
      stage_ = Stage::Function;
      BeginFunction(lineByte);
      break;
    case Stage::Function:
      FunctionByteDone(lineByte);
      break;
    case Stage::Silent:
      break;
  }
}

}  // namespace vqtm::onewire
