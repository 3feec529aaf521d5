/*
 * Emulates a scratchpad memory button: BeginFunction picks a first phase from the command,
 * NextFunctionSlot says what each slot carries, and FunctionByteDone takes the finished byte and
 * advances phase_. target_, position_ and endingStatus_ persist between commands, so Read and Copy
 * Scratchpad see what the last Write Scratchpad left. A reset in mid-function goes to Release.
 */
#include "platform/onewire/MemoryButton.h"

namespace vqtm::onewire {

namespace {
constexpr uint8_t kWriteScratchpad = 0x0F;
constexpr uint8_t kReadScratchpad = 0xAA;
constexpr uint8_t kCopyScratchpad = 0x55;
constexpr uint8_t kReadMemory = 0xF0;

constexpr uint8_t kEndingOffsetMask = 0x1F;
constexpr uint8_t kPartialByte = 0x20;
constexpr uint8_t kOverflow = 0x40;
constexpr uint8_t kCopyDone = 0x80;
constexpr std::size_t kScratchpadSize = 32;
}  // namespace

MemoryButton::MemoryButton(ButtonImage& image, std::optional<CellFault> badCell)
    : Button(image.rom), image_(image), badCell_(badCell) {
  scratchpad_.fill(0xFF);
}

void MemoryButton::BeginFunction(uint8_t command) {
  command_ = command;
  switch (command) {
    case kWriteScratchpad:
    case kReadMemory:
      phase_ = Phase::TargetLow;
      break;
    case kReadScratchpad:
      phase_ = Phase::SendTargetLow;
      break;
    case kCopyScratchpad:
      phase_ = Phase::CopyTargetLow;
      break;
    default:
      phase_ = Phase::Release;
      break;
  }
}

Button::Slot MemoryButton::NextFunctionSlot() {
  switch (phase_) {
    case Phase::SendTargetLow:
      return Slot::Send(static_cast<uint8_t>(target_ & 0xFF));
    case Phase::SendTargetHigh:
      return Slot::Send(static_cast<uint8_t>(target_ >> 8));
    case Phase::SendEndingStatus:
      return Slot::Send(endingStatus_);
    case Phase::ReadScratchpad:
      return Slot::Send(scratchpad_[position_]);
    case Phase::CopyDone:
      // After a copy every further slot sends 0x00 until reset, since FunctionByteDone leaves
      // CopyDone as it is.
      return Slot::Send(0x00);
    case Phase::ReadMemory:
      return Slot::Send(image_.memory[position_]);
    case Phase::Release:
      return Slot::Release();
    default:
      return Slot::Receive();
  }
}

void MemoryButton::FunctionByteDone(uint8_t lineByte) {
  switch (phase_) {
    case Phase::TargetLow:
      target_ = lineByte;
      phase_ = Phase::TargetHigh;
      break;
    case Phase::TargetHigh:
      // TA2 becomes the high byte: TA1 0x23 then TA2 0x01 give target 0x0123.
      target_ = static_cast<uint16_t>(target_ | (lineByte << 8));
      TargetComplete();
      break;
    case Phase::WriteScratchpad:
      ScratchpadByteReceived(lineByte);
      break;
    case Phase::SendTargetLow:
      phase_ = Phase::SendTargetHigh;
      break;
    case Phase::SendTargetHigh:
      phase_ = Phase::SendEndingStatus;
      break;
    case Phase::SendEndingStatus:
      // Scratchpad reads start at the target's offset within the 32-byte scratchpad, not at 0;
      // with target 0x0123, bytes 3 to 31 follow.
      position_ = static_cast<std::size_t>(StartOffset());
      phase_ = Phase::ReadScratchpad;
      break;
    case Phase::ReadScratchpad:
      if (++position_ == kScratchpadSize) phase_ = Phase::Release;
      break;
    case Phase::CopyTargetLow:
      copyLow_ = lineByte;
      phase_ = Phase::CopyTargetHigh;
      break;
    case Phase::CopyTargetHigh:
      copyHigh_ = lineByte;
      phase_ = Phase::CopyEndingStatus;
      break;
    case Phase::CopyEndingStatus:
      CopyAuthorised(lineByte);
      break;
    case Phase::ReadMemory:
      if (++position_ == image_.memory.size()) phase_ = Phase::Release;
      break;
    case Phase::CopyDone:
    case Phase::Release:
      break;
  }
}

void MemoryButton::FunctionReset(int bitsIntoByte) {
  // A reset after some but not all bits of a scratchpad byte marks that byte partial in E/S.
  if (phase_ == Phase::WriteScratchpad && bitsIntoByte != 0) endingStatus_ |= kPartialByte;
  phase_ = Phase::Release;
}

void MemoryButton::TargetComplete() {
  if (command_ == kReadMemory) {
    // Read Memory starts at the full target address and runs to the end of memory; a target past
    // the end sends nothing.
    position_ = target_;
    phase_ = position_ < image_.memory.size() ? Phase::ReadMemory : Phase::Release;
    return;
  }
  // A new write starts a new scratchpad transaction: no copy done, no flags.
  position_ = static_cast<std::size_t>(StartOffset());
  // The low five bits start at the start offset, so E/S names that offset even before any data
  // byte arrives.
  endingStatus_ = static_cast<uint8_t>(StartOffset());
  phase_ = Phase::WriteScratchpad;
}

void MemoryButton::ScratchpadByteReceived(uint8_t value) {
  // Bytes past offset 31 are dropped and only set OF.
  if (position_ >= kScratchpadSize) {
    endingStatus_ |= kOverflow;
    return;
  }
  scratchpad_[position_] = value;
  // Replaces the ending offset with this byte's offset and keeps the flag bits.
  endingStatus_ = static_cast<uint8_t>((endingStatus_ & ~kEndingOffsetMask) | position_);
  ++position_;
}

void MemoryButton::CopyAuthorised(uint8_t endingStatus) {
  // The master must echo the exact target and E/S that this button holds; any mismatch ends the
  // function without copying.
  bool matches = copyLow_ == (target_ & 0xFF) && copyHigh_ == (target_ >> 8) && endingStatus == endingStatus_;
  if (!matches) {
    phase_ = Phase::Release;
    return;
  }
  // Copies offsets from the start offset through the ending offset into the 32-byte page holding
  // the target: target 0x0123 with ending offset 7 writes addresses 0x0123 to 0x0127.
  std::size_t page = target_ & ~static_cast<std::size_t>(kEndingOffsetMask);
  for (int offset = StartOffset(); offset <= (endingStatus_ & kEndingOffsetMask); ++offset) {
    StoreMemory(page + static_cast<std::size_t>(offset), scratchpad_[static_cast<std::size_t>(offset)]);
  }
  endingStatus_ |= kCopyDone;
  phase_ = Phase::CopyDone;
}

void MemoryButton::StoreMemory(std::size_t address, uint8_t value) {
  // Addresses outside the image are ignored; the configured bad cell stores the value XORed with
  // its mask.
  if (address >= image_.memory.size()) return;
  if (badCell_ && badCell_->address == address) value ^= badCell_->xorMask;
  image_.memory[address] = value;
}

}  // namespace vqtm::onewire
