/*
 * Keeps the virtual encoder's state in a file and drives an emulated button from it. Each
 * VirtualEncoder call takes the lock, reads the file and, for changes, writes it back before
 * letting go. An EncoderSession instead reads once at Open and runs the emulator on its in-memory
 * copy. It settles or undoes the button's writes at each reset and writes the file once at Close.
 */
#include "platform/onewire/VirtualEncoder.h"

#include <algorithm>
#include <system_error>

#include "platform/files/FileAccess.h"
#include "platform/onewire/Ds1991.h"
#include "platform/onewire/MemoryButton.h"

namespace vqtm::onewire {

namespace {

void WriteEncoderState(const std::filesystem::path& stateFile, const EncoderState& state) {
  if (!files::WriteWholeFile(stateFile, FormatEncoderState(state))) {
    throw EncoderStateError("Unable to write to " + stateFile.string());
  }
}

}  // namespace

EncoderState ReadEncoderState(const std::filesystem::path& stateFile) {
  std::error_code ec;
  // A missing file, or one whose existence cannot be checked, counts as an empty encoder.
  if (!std::filesystem::exists(stateFile, ec)) return EncoderState{};
  auto text = files::ReadWholeFile(stateFile);
  if (!text) throw EncoderStateError("Unable to read " + stateFile.string());
  return ParseEncoderState(*text);
}

std::unique_ptr<Button> MakeEmulator(ButtonImage& image, const EncoderFaults& faults) {
  std::unique_ptr<Button> button;
  if (image.kind == ButtonKind::Ds1991) {
    button = std::make_unique<Ds1991>(image, faults.badCell);
  } else {
    button = std::make_unique<MemoryButton>(image, faults.badCell);
  }
  // Passes the missing-presence fault setting on to the new emulator.
  button->MissPresences(faults.missingPresences);
  return button;
}

EncoderLock VirtualEncoder::Lock() const {
  auto lock = EncoderLock::Acquire(stateFile_, kEncoderWait);
  if (!lock) throw EncoderStateError("Cannot take the card encoder " + stateFile_.string() +
                                   ": another session keeps it, or its lock file cannot be made");
  return std::move(*lock);
}

EncoderState VirtualEncoder::Load() const {
  EncoderLock lock = Lock();
  return ReadEncoderState(stateFile_);
}

void VirtualEncoder::Update(const std::function<void(EncoderState&)>& change) const {
  EncoderLock lock = Lock();
  // The lock spans the read, the change and the write; if change throws, the file is not written.
  EncoderState state = ReadEncoderState(stateFile_);
  change(state);
  WriteEncoderState(stateFile_, state);
}

ButtonImage VirtualEncoder::PutBlank(ButtonKind kind) const {
  ButtonImage button = BlankButton(kind);
  Put(button);
  return button;
}

void VirtualEncoder::Put(const ButtonImage& button) const {
  Update([&](EncoderState& state) { state.button = button; });
}

void VirtualEncoder::Remove() const {
  Update([](EncoderState& state) { state.button.reset(); });
}

void VirtualEncoder::SetFaults(const EncoderFaults& faults) const {
  Update([&](EncoderState& state) { state.faults = faults; });
}

void VirtualEncoder::PreloadSubkey(int subkey, const Password& password, const std::vector<uint8_t>& data) const {
  // Checked before the lock is taken: subkeys 0 to 3, and at most kSubkeyDataSize bytes.
  if (subkey < 0 || subkey > 3 || data.size() > kSubkeyDataSize) {
    throw EncoderStateError("No such subkey area: subkey " + std::to_string(subkey) + ", " +
                            std::to_string(data.size()) + " bytes");
  }
  Update([&](EncoderState& state) {
    if (!state.button || state.button->kind != ButtonKind::Ds1991) {
      throw EncoderStateError("No DS1991 on the card encoder " + stateFile_.string());
    }
    Subkey& key = state.button->subkeys[static_cast<std::size_t>(subkey)];
    key.password = password;
    std::copy(data.begin(), data.end(), key.data.begin());
  });
}

std::unique_ptr<EncoderSession> EncoderSession::Open(const std::filesystem::path& stateFile,
                                                     std::chrono::milliseconds wait) {
  auto lock = EncoderLock::Acquire(stateFile, wait);
  if (!lock) return nullptr;
  try {
    EncoderState state = ReadEncoderState(stateFile);
    return std::unique_ptr<EncoderSession>(new EncoderSession(stateFile, std::move(*lock), std::move(state)));
  } catch (const EncoderStateError&) {
    return nullptr;
  }
}

EncoderSession::EncoderSession(std::filesystem::path stateFile, EncoderLock lock, EncoderState state)
    : stateFile_(std::move(stateFile)),
      lock_(std::move(lock)),
      state_(std::move(state)),
      settled_(state_),
      saved_(state_) {
  // The emulator works on the image inside state_.button by reference, so that optional must stay
  // engaged for the session's life.
  if (state_.button) button_ = MakeEmulator(*state_.button, state_.faults);
}

EncoderSession::~EncoderSession() { Close(); }

void EncoderSession::SettleWrites() {
  if (state_ == settled_) return;
  // CanReplace is checked at each reset rather than only at Close, so a session that cannot save
  // stops seeing its writes at the next reset.
  if (files::CanReplace(stateFile_)) {
    settled_ = state_;
  } else {
    // Assigning into the engaged image keeps the emulator's reference valid.
    *state_.button = *settled_.button;
  }
}

bool EncoderSession::ResetPulse() {
  SettleWrites();
  // Settling comes before the pulse, so writes are kept or undone at the point the button sees as
  // a reset.
  return button_ != nullptr && button_->ResetPulse();
}

bool EncoderSession::TouchBit(bool masterBit) { return button_ != nullptr ? button_->TouchBit(masterBit) : masterBit; }

uint8_t EncoderSession::TouchByte(uint8_t out) { return button_ != nullptr ? button_->TouchByte(out) : out; }

void EncoderSession::Close() {
  // lock_ is emptied at the end, so later calls, the destructor's among them, return here.
  if (!lock_) return;
  SettleWrites();
  // A save that fails leaves the state file as the session found it: the
  // session's writes are lost, as on a button pulled off mid-write.
  if (settled_ != saved_) files::WriteWholeFile(stateFile_, FormatEncoderState(settled_));
  lock_.reset();
}

}  // namespace vqtm::onewire
