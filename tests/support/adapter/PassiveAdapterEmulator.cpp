/*
 * Runs the adapter's side of a pseudo-terminal. The constructor opens the master, holds the slave
 * open in raw mode and starts Run, which polls the master and a stop pipe, counts each byte and
 * passes it to Answer. Answer picks ResetPulse or BitSlot by the current line rate and writes one
 * echo back; the transcript and the partial-byte state change only under mutex_.
 */
#include "support/adapter/PassiveAdapterEmulator.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "platform/serial/LineRate.h"
#include "platform/serial/UartOneWire.h"

namespace vqtm::test {
namespace {

void CloseIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

PassiveAdapterEmulator::PassiveAdapterEmulator() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128] = {};
  // The checks run in order and stop at the first failure; a constructor that throws runs no
  // destructor, so the master is closed here.
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
      ::ptsname_r(master_, name, sizeof name) != 0) {
    CloseIfOpen(master_);
    throw std::runtime_error("no pseudo-terminal for the adapter emulator");
  }
  devicePath_ = name;
  // Holding the slave open keeps the master from seeing a hang-up each time
  // a client closes its port.
  heldSlave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (heldSlave_ < 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    CloseIfOpen(heldSlave_);
    CloseIfOpen(master_);
    throw std::runtime_error("adapter emulator could not be set up");
  }
  // Raw mode keeps the terminal layer from echoing, buffering or translating bytes, so each byte
  // the client sends reaches the master as sent.
  termios raw{};
  ::tcgetattr(heldSlave_, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(heldSlave_, TCSANOW, &raw);
  thread_ = std::thread([this] { Run(); });
}

PassiveAdapterEmulator::~PassiveAdapterEmulator() {
  // Any byte on the stop pipe wakes Run's poll; joining before closing keeps the thread from
  // polling closed descriptors.
  const char stop = 's';
  (void)!::write(stopPipe_[1], &stop, 1);
  thread_.join();
  CloseIfOpen(stopPipe_[0]);
  CloseIfOpen(stopPipe_[1]);
  CloseIfOpen(heldSlave_);
  CloseIfOpen(master_);
}

void PassiveAdapterEmulator::Attach(onewire::Button* button) {
  std::lock_guard lock(mutex_);
  button_ = button;
}

void PassiveAdapterEmulator::SetAdapterPresent(bool present) {
  std::lock_guard lock(mutex_);
  adapterPresent_ = present;
}

std::vector<BusEvent> PassiveAdapterEmulator::Transcript() const {
  std::lock_guard lock(mutex_);
  return transcript_;
}

std::vector<BusEvent> PassiveAdapterEmulator::Resets() const {
  std::vector<BusEvent> resets = Transcript();
  std::erase_if(resets, [](const BusEvent& e) { return e.kind != BusEvent::Kind::Reset; });
  return resets;
}

void PassiveAdapterEmulator::ClearTranscript() {
  std::lock_guard lock(mutex_);
  transcript_.clear();
}

std::vector<std::vector<uint8_t>> PassiveAdapterEmulator::SentBetweenResets() const {
  std::vector<std::vector<uint8_t>> stretches;
  for (const BusEvent& event : Transcript()) {
    if (event.kind == BusEvent::Kind::Reset) {
      stretches.emplace_back();
    } else if (event.kind == BusEvent::Kind::Byte && event.bits == 8 && !stretches.empty()) {
      stretches.back().push_back(event.sent);
    }
  }
  // Two resets in a row (the one that ends a call and the one that starts
  // the next) have nothing between them.
  std::erase_if(stretches, [](const std::vector<uint8_t>& stretch) { return stretch.empty(); });
  return stretches;
}

bool PassiveAdapterEmulator::OnlyWholeSlots() const {
  for (const BusEvent& event : Transcript()) {
    if (event.kind == BusEvent::Kind::Stray) return false;
    if (event.kind == BusEvent::Kind::Byte && event.bits != 8) return false;
  }
  std::lock_guard lock(mutex_);
  return pendingBits_ == 0;
}

void PassiveAdapterEmulator::Inspect(const std::function<void()>& f) {
  std::lock_guard lock(mutex_);
  f();
}

std::size_t PassiveAdapterEmulator::WaitForLineBytes(std::size_t count) const {
  std::unique_lock lock(mutex_);
  // After the 60-second guard the wait ends with fewer bytes; the caller compares the answer with
  // count.
  lineBytesCame_.wait_for(lock, std::chrono::seconds(60), [&] { return lineBytes_ >= count; });
  return lineBytes_;
}

void PassiveAdapterEmulator::Run() {
  uint8_t buffer[256];
  for (;;) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    // With no timeout the thread sleeps until a byte or the stop signal comes; an interrupted poll
    // retries, and any other poll error ends the thread.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) continue;
    // The client waits for each echo before it changes the rate, so the rate
    // now is the rate its bytes were sent at.
    uint32_t rate = serial::GetLineRate(master_).value_or(0);
    {
      std::lock_guard lock(mutex_);
      lineBytes_ += static_cast<std::size_t>(n);
    }
    lineBytesCame_.notify_all();
    for (ssize_t i = 0; i < n; ++i) Answer(buffer[i], rate);
  }
}

void PassiveAdapterEmulator::Answer(uint8_t byte, uint32_t rate) {
  uint8_t echo = byte;
  {
    std::lock_guard lock(mutex_);
    // Without an adapter no echo is written, so the client's read gets nothing back.
    if (!adapterPresent_) return;
    if (rate == serial::kResetRate) {
      echo = ResetPulse(byte, rate);
    } else if (rate == serial::kSlotRate) {
      echo = BitSlot(byte);
    } else {
      transcript_.push_back({BusEvent::Kind::Stray, byte, byte, 0, false, rate});
    }
  }
  (void)!::write(master_, &echo, 1);
}

uint8_t PassiveAdapterEmulator::ResetPulse(uint8_t byte, uint32_t rate) {
  // A reset in the middle of a byte records its slots so far, with bits below 8 and no rate.
  if (pendingBits_ > 0) {
    transcript_.push_back({BusEvent::Kind::Byte, pendingSent_, pendingLine_, pendingBits_, false, 0});
  }
  pendingSent_ = pendingLine_ = 0;
  pendingBits_ = 0;
  bool presence = button_ != nullptr && button_->ResetPulse();
  // For the reset byte 0xF0, the echo with presence is 0xF0 & 0xE0 = 0xE0.
  uint8_t echo = presence ? static_cast<uint8_t>(byte & kPresenceEcho) : byte;
  transcript_.push_back({BusEvent::Kind::Reset, byte, echo, 0, presence, rate});
  return echo;
}

uint8_t PassiveAdapterEmulator::BitSlot(uint8_t byte) {
  // The first data bit decides the slot: a 1 releases the bus right after
  // the start bit, a 0 keeps it low long enough to write a 0.
  bool masterBit = (byte & 1) != 0;
  bool line = button_ != nullptr ? button_->TouchBit(masterBit) : masterBit;
  // Slots fill the byte from bit 0 up: the third slot, with pendingBits_ at 2, sets 0x04 when its
  // bit is 1.
  pendingSent_ = static_cast<uint8_t>(pendingSent_ | (masterBit ? 1 : 0) << pendingBits_);
  pendingLine_ = static_cast<uint8_t>(pendingLine_ | (line ? 1 : 0) << pendingBits_);
  if (++pendingBits_ == 8) {
    transcript_.push_back({BusEvent::Kind::Byte, pendingSent_, pendingLine_, 8, false, serial::kSlotRate});
    pendingSent_ = pendingLine_ = 0;
    pendingBits_ = 0;
  }
  // A 0 on the line clears the low three bits: a 0xFF slot echoes 0xFF & 0xF8 = 0xF8.
  return line ? byte : static_cast<uint8_t>(byte & kButtonZeroMask);
}

}  // namespace vqtm::test
