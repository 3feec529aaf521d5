// The DS1991 MultiKey button (family 0x02): three secure subkeys of an 8-byte
// id, an 8-byte password and 48 data bytes, reached by Write Password (0x5A),
// Write SubKey (0x99) and Read SubKey (0x66). Each command is followed by an
// address byte (0x40 * subkey + offset within the subkey) and its complement.
//
// Choices where the datasheet is silent: an address whose complement does not
// match, or one in subkey 3 on a button without it, ends the transaction and
// the line reads all ones until the next reset; Write Password fills the data
// area with zeros and ends the transaction when the id sent back differs;
// positions below the data area (offsets 0x00-0x0F) are neither written nor
// read; a wrong password on Read SubKey sends random bytes, each one unlike
// the stored byte it stands for.
#pragma once

#include <optional>
#include <random>

#include "platform/onewire/Button.h"
#include "platform/onewire/EncoderState.h"

namespace vqtm::onewire {

class Ds1991 : public Button {
 public:
  // Works on `image` in place, so the caller sees every write at once.
  explicit Ds1991(ButtonImage& image, std::optional<CellFault> badCell = std::nullopt);

 private:
  enum class Phase { Release, Address, Complement, SendId, IdBack, NewId, Password, WriteData, ReadData };

  void BeginFunction(uint8_t command) override;
  Slot NextFunctionSlot() override;
  void FunctionByteDone(uint8_t lineByte) override;
  void FunctionReset(int bitsIntoByte) override;

  Subkey& Addressed() { return image_.subkeys[address_ >> 6]; }
  int Offset() const { return address_ & 0x3F; }
  void AddressConfirmed(uint8_t complement);
  void IdSent();
  void IdBackReceived(uint8_t lineByte);
  void PasswordReceived(uint8_t lineByte);
  void StoreDataByte(uint8_t value);
  uint8_t DataByteToSend();
  void AdvancePosition();

  ButtonImage& image_;
  std::optional<CellFault> badCell_;
  std::mt19937 noise_;
  Phase phase_ = Phase::Release;
  uint8_t command_ = 0;
  uint8_t address_ = 0;
  int index_ = 0;
  int position_ = 0;
  bool passwordMatches_ = false;
  SubkeyId newId_{};
  Password password_{};
};

}  // namespace vqtm::onewire
