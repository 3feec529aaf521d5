// The virtual card encoder: one port that holds at most one emulated button,
// kept in a state file so that several processes (the service, tmcard, a
// test) can use the port in turn.
//
// Every access takes the encoder's lock for its whole length: the calls of
// VirtualEncoder for one read-change-write, an EncoderSession for a whole
// driver session. Changes reach the state file by atomic replacement, so a
// reader never sees half a card.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/onewire/Button.h"
#include "platform/onewire/EncoderLock.h"
#include "platform/onewire/EncoderState.h"

namespace vqtm::onewire {

// How long an access waits for another process's session to end.
inline constexpr std::chrono::milliseconds kEncoderWait{10000};

// Reads the state file; a missing file is an empty encoder without faults.
// Throws EncoderStateError for a file that cannot be read or understood.
EncoderState ReadEncoderState(const std::filesystem::path& stateFile);

// For tests and tools. Every call throws EncoderStateError when the encoder
// stays busy, or its state file cannot be read, understood or written.
class VirtualEncoder {
 public:
  explicit VirtualEncoder(std::filesystem::path stateFile) : stateFile_(std::move(stateFile)) {}

  const std::filesystem::path& StateFile() const { return stateFile_; }

  EncoderState Load() const;
  // One locked read-change-write.
  void Update(const std::function<void(EncoderState&)>& change) const;

  // Puts a new blank button on the encoder, replacing any button there.
  ButtonImage PutBlank(ButtonKind kind) const;
  void Put(const ButtonImage& button) const;
  void Remove() const;
  std::optional<ButtonImage> Inspect() const { return Load().button; }

  void SetFaults(const EncoderFaults& faults) const;
  void ClearFaults() const { SetFaults(EncoderFaults{}); }

  // Gives a subkey of the DS1991 on the encoder a password and data (from
  // data offset 0; the rest of the data area keeps its bytes), as a card
  // prepared earlier would carry them.
  void PreloadSubkey(int subkey, const Password& password, const std::vector<uint8_t>& data) const;

 private:
  EncoderLock Lock() const;

  std::filesystem::path stateFile_;
};

// One driver session on a virtual encoder: holds the lock from Open to Close
// and drives the button on it. What the button stores stays in memory, where
// the session's own reads see it, and reaches the state file once, at Close,
// as one atomic replacement; a session that changed nothing writes nothing.
// Other processes take the encoder only between sessions, so they see all of
// a session's writes or none. A crash before Close loses the session's writes,
// as pulling a button off a real encoder mid-write would, and leaves the
// state file whole.
//
// A write that the state file could not take (the file or its folder is not
// writable) is undone at the next reset, so the session never reads back data
// that the card does not keep.
class EncoderSession {
 public:
  // Nothing when the encoder stays busy or its state file is unusable.
  static std::unique_ptr<EncoderSession> Open(const std::filesystem::path& stateFile,
                                              std::chrono::milliseconds wait = kEncoderWait);
  ~EncoderSession();
  EncoderSession(const EncoderSession&) = delete;
  EncoderSession& operator=(const EncoderSession&) = delete;

  const EncoderFaults& Faults() const { return state_.faults; }
  bool HasButton() const { return button_ != nullptr; }

  // The bus, as Button describes it; an empty encoder gives no presence and
  // leaves the line to the master.
  bool ResetPulse();
  bool TouchBit(bool masterBit);
  uint8_t TouchByte(uint8_t out);

  // Saves what the button stored and releases the encoder. Idempotent.
  void Close();

 private:
  EncoderSession(std::filesystem::path stateFile, EncoderLock lock, EncoderState state);
  // Keeps the writes since the last reset when the state file can take them, else undoes them.
  void SettleWrites();

  std::filesystem::path stateFile_;
  std::optional<EncoderLock> lock_;
  // What the button holds now, what it held at the last reset, and what the
  // state file held when the session began.
  EncoderState state_;
  EncoderState settled_;
  EncoderState saved_;
  std::unique_ptr<Button> button_;
};

// The emulator that fits the button's kind, working on `image` in place.
std::unique_ptr<Button> MakeEmulator(ButtonImage& image, const EncoderFaults& faults);

}  // namespace vqtm::onewire
