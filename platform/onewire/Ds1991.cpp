/*
 * Runs DS1991 subkey transactions on top of Button. An address byte and its complement pick a
 * subkey, and its 8-byte id goes out. Write Password then takes the id back, a new id and a
 * password. Write SubKey and Read SubKey take the password and step through data positions to the
 * end of the subkey. Changes land in the shared image at once, and any reset or mismatch sets the
 * phase to Release, where the line reads all ones.
 */
#include "platform/onewire/Ds1991.h"

namespace vqtm::onewire {

namespace {
constexpr uint8_t kWritePassword = 0x5A;
constexpr uint8_t kWriteSubkey = 0x99;
constexpr uint8_t kReadSubkey = 0x66;
constexpr int kDataStart = 0x10;
constexpr int kSubkeySpan = 0x40;
constexpr uint8_t kNoSubkeyFrom = 0xC0;
}  // namespace

Ds1991::Ds1991(ButtonImage& image, std::optional<CellFault> badCell)
    : Button(image.rom), image_(image), badCell_(badCell), noise_(std::random_device{}()) {}

void Ds1991::BeginFunction(uint8_t command) {
  bool known = command == kWritePassword || command == kWriteSubkey || command == kReadSubkey;
  command_ = command;
  phase_ = known ? Phase::Address : Phase::Release;
}

Button::Slot Ds1991::NextFunctionSlot() {
  switch (phase_) {
    case Phase::SendId:
      return Slot::Send(Addressed().id[index_]);
    case Phase::ReadData:
      return Slot::Send(DataByteToSend());
    case Phase::Release:
      return Slot::Release();
    default:
      // Address, Complement, IdBack, NewId, Password and WriteData bytes all come from the master.
      return Slot::Receive();
  }
}

void Ds1991::FunctionByteDone(uint8_t lineByte) {
  switch (phase_) {
    case Phase::Address:
      address_ = lineByte;
      phase_ = Phase::Complement;
      break;
    case Phase::Complement:
      AddressConfirmed(lineByte);
      break;
    case Phase::SendId:
      IdSent();
      break;
    case Phase::IdBack:
      IdBackReceived(lineByte);
      break;
    case Phase::NewId:
      newId_[index_] = lineByte;
      if (++index_ == static_cast<int>(newId_.size())) {
        index_ = 0;
        phase_ = Phase::Password;
      }
      break;
    case Phase::Password:
      PasswordReceived(lineByte);
      break;
    case Phase::WriteData:
      StoreDataByte(lineByte);
      AdvancePosition();
      break;
    case Phase::ReadData:
      AdvancePosition();
      break;
    case Phase::Release:
      break;
  }
}

void Ds1991::FunctionReset(int) { phase_ = Phase::Release; }

void Ds1991::AddressConfirmed(uint8_t complement) {
  // For address 0x45 (subkey 1, offset 5) the complement must be 0xBA; addresses from 0xC0 up fall
  // in subkey 3.
  bool matches = complement == static_cast<uint8_t>(~address_);
  bool subkeyExists = address_ < kNoSubkeyFrom || image_.acceptsSubkey3;
  phase_ = matches && subkeyExists ? Phase::SendId : Phase::Release;
  index_ = 0;
}

void Ds1991::IdSent() {
  if (++index_ < static_cast<int>(kSubkeyIdSize)) return;
  index_ = 0;
  phase_ = command_ == kWritePassword ? Phase::IdBack : Phase::Password;
}

void Ds1991::IdBackReceived(uint8_t lineByte) {
  if (lineByte != Addressed().id[index_]) {
    phase_ = Phase::Release;
    return;
  }
  if (++index_ == static_cast<int>(kSubkeyIdSize)) {
    index_ = 0;
    phase_ = Phase::NewId;
  }
}

void Ds1991::PasswordReceived(uint8_t lineByte) {
  password_[index_] = lineByte;
  if (++index_ < static_cast<int>(kPasswordSize)) return;
  Subkey& key = Addressed();
  // Data positions start at the address's offset and run up to 0x40.
  position_ = Offset();
  // The match is taken against the stored password before Write Password replaces it.
  passwordMatches_ = password_ == key.password;
  phase_ = Phase::Release;
  if (command_ == kWritePassword) {
    // Write Password has no data phase: the transaction ends once the new id and password are
    // stored and the data is zeroed.
    key.id = newId_;
    key.password = password_;
    key.data.fill(0x00);
  } else if (command_ == kWriteSubkey) {
    if (passwordMatches_) phase_ = Phase::WriteData;
  } else {
    phase_ = Phase::ReadData;
  }
}

void Ds1991::StoreDataByte(uint8_t value) {
  if (position_ < kDataStart) return;
  // With address 0x45, position 0x12 is cell 0x52 and data byte 2.
  int cell = (address_ & ~0x3F) + position_;
  if (badCell_ && badCell_->address == cell) value ^= badCell_->xorMask;
  Addressed().data[position_ - kDataStart] = value;
}

uint8_t Ds1991::DataByteToSend() {
  if (position_ < kDataStart) return 0xFF;
  uint8_t stored = Addressed().data[position_ - kDataStart];
  if (passwordMatches_) return stored;
  auto noise = static_cast<uint8_t>(noise_() & 0xFF);
  // A noise byte equal to the stored one is inverted, so a wrong password never echoes the stored
  // byte.
  return noise == stored ? static_cast<uint8_t>(~stored) : noise;
}

void Ds1991::AdvancePosition() {
  // Starting from offset 0x3E, two bytes pass before the phase reaches Release.
  if (++position_ == kSubkeySpan) phase_ = Phase::Release;
}

}  // namespace vqtm::onewire
