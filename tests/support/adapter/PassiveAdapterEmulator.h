// A passive serial 1-Wire adapter with a button on its bus, emulated behind a
// pseudo-terminal: code under test opens DevicePath() as its serial port.
//
// A thread holds the pty master and answers every byte the client sends the
// way the hardware would. It reads the line rate the client set (the master
// reports the slave's settings): a byte at 10473 baud is a reset pulse,
// echoed with a presence pulse in it when a button answers; a byte at 115200
// baud is one bit slot, its bit 0 the master's bit, echoed with the line as
// the button left it. Bytes at any other rate are echoed unchanged and noted
// as stray. Every reset and every byte of slots is kept in a transcript.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/onewire/Button.h"

namespace vqtm::test {

struct BusEvent {
  enum class Kind { Reset, Byte, Stray };
  Kind kind = Kind::Byte;
  uint8_t sent = 0;  // Reset, Stray: the UART byte; Byte: the master's bits
  uint8_t line = 0;  // Reset: the echo; Byte: the bits as they stood on the bus
  int bits = 8;      // Byte: slots in it (fewer when a reset broke in)
  bool presence = false;
  uint32_t rate = 0;  // line rate the byte came at (Reset, Stray)
};

class PassiveAdapterEmulator {
 public:
  // Echo of the reset byte 0xF0 when a button pulls the released bits low.
  static constexpr uint8_t kPresenceEcho = 0xE0;
  // Echo of a 0xFF slot while the button holds the bus low for about 30 us.
  static constexpr uint8_t kButtonZeroMask = 0xF8;

  PassiveAdapterEmulator();
  ~PassiveAdapterEmulator();
  PassiveAdapterEmulator(const PassiveAdapterEmulator&) = delete;
  PassiveAdapterEmulator& operator=(const PassiveAdapterEmulator&) = delete;

  // The pseudo-terminal the client opens as its serial port.
  const std::string& DevicePath() const { return devicePath_; }

  // The button on the bus (not owned; null: an adapter without a button).
  void Attach(onewire::Button* button);
  // false: no adapter on the port, nothing ever comes back.
  void SetAdapterPresent(bool present);

  std::vector<BusEvent> Transcript() const;
  // The reset pulses of the transcript alone.
  std::vector<BusEvent> Resets() const;
  void ClearTranscript();
  // The bytes the master sent, one list per stretch between two resets
  // (stretches without bytes and the one before the first reset left out).
  std::vector<std::vector<uint8_t>> SentBetweenResets() const;
  // True when every byte came at one of the two bus rates and no reset broke
  // into a byte.
  bool OnlyWholeSlots() const;
  // Runs `f` while the emulator is between bytes, so the button can be looked
  // at or changed safely.
  void Inspect(const std::function<void()>& f);
  // Waits until `count` bytes in all have come down the line, adapter or not
  // (a guard ends the wait when they never come), and answers how many came.
  std::size_t WaitForLineBytes(std::size_t count) const;

 private:
  void Run();
  void Answer(uint8_t byte, uint32_t rate);
  uint8_t ResetPulse(uint8_t byte, uint32_t rate);
  uint8_t BitSlot(uint8_t byte);

  int master_ = -1;
  int heldSlave_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::string devicePath_;

  mutable std::mutex mutex_;
  mutable std::condition_variable lineBytesCame_;
  std::size_t lineBytes_ = 0;
  onewire::Button* button_ = nullptr;
  bool adapterPresent_ = true;
  std::vector<BusEvent> transcript_;
  uint8_t pendingSent_ = 0;
  uint8_t pendingLine_ = 0;
  int pendingBits_ = 0;

  std::thread thread_;
};

}  // namespace vqtm::test
