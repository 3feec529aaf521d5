// The DS1994 (family 0x04, 512 bytes and a clock register page at 0x200) and
// DS1996 (family 0x0C, 8 KB) memory buttons. Memory is written through a
// 32-byte scratchpad: Write Scratchpad (0x0F) with target address TA1/TA2,
// Read Scratchpad (0xAA) which answers TA1, TA2 and the E/S byte, Copy
// Scratchpad (0x55) which copies only when TA1, TA2 and E/S come back
// exactly, and Read Memory (0xF0).
//
// E/S: bits 4-0 the offset of the last byte written, bit 5 (PF) a partial
// byte, bit 6 (OF) a write past the end of the scratchpad, bit 7 (AA) copy
// done. The DS1994 clock registers are plain memory here: the emulated clock
// holds the seconds it was given and does not run.
#pragma once

#include <array>
#include <optional>

#include "platform/onewire/Button.h"
#include "platform/onewire/EncoderState.h"

namespace vqtm::onewire {

class MemoryButton : public Button {
 public:
  // Works on `image.memory` in place.
  explicit MemoryButton(ButtonImage& image, std::optional<CellFault> badCell = std::nullopt);

 private:
  enum class Phase {
    Release,
    TargetLow,
    TargetHigh,
    WriteScratchpad,
    SendTargetLow,
    SendTargetHigh,
    SendEndingStatus,
    ReadScratchpad,
    CopyTargetLow,
    CopyTargetHigh,
    CopyEndingStatus,
    CopyDone,
    ReadMemory,
  };

  void BeginFunction(uint8_t command) override;
  Slot NextFunctionSlot() override;
  void FunctionByteDone(uint8_t lineByte) override;
  void FunctionReset(int bitsIntoByte) override;

  void TargetComplete();
  void ScratchpadByteReceived(uint8_t value);
  void CopyAuthorised(uint8_t endingStatus);
  void StoreMemory(std::size_t address, uint8_t value);
  int StartOffset() const { return target_ & 0x1F; }

  ButtonImage& image_;
  std::optional<CellFault> badCell_;
  std::array<uint8_t, 32> scratchpad_{};
  uint16_t target_ = 0;
  uint8_t endingStatus_ = 0;
  Phase phase_ = Phase::Release;
  uint8_t command_ = 0;
  uint8_t copyLow_ = 0;
  uint8_t copyHigh_ = 0;
  std::size_t position_ = 0;
};

}  // namespace vqtm::onewire
