/*
 * Wraps an encoder session, opened from a state file, as a bus backend that passes resets, byte
 * exchanges and closing through to the session and adds the faults the session's settings ask for.
 */
#include "platform/tmex/VirtualBusBackend.h"

#include "platform/install/InstallSettings.h"
#include "platform/onewire/VirtualEncoder.h"

namespace vqtm::tmex {

namespace {

class VirtualBusBackend : public BusBackend {
 public:
  explicit VirtualBusBackend(std::unique_ptr<onewire::EncoderSession> session) : session_(std::move(session)) {}

  int16_t Setup() override {
    // The first setupFailures calls fail: with 2, calls one and two answer kSetupFailed and the
    // third kSetupReady.
    return setupCalls_++ < session_->Faults().setupFailures ? kSetupFailed : kSetupReady;
  }

  int16_t TouchReset() override { return session_->ResetPulse() ? kPresence : kNoPresence; }

  int16_t TouchByte(uint8_t out) override {
    const auto& limit = session_->Faults().byteErrorsAfter;
    // With byteErrorsAfter 3, three exchanges reach the session; each one after answers
    // kDriverError without reaching it or being counted.
    if (limit && bytesExchanged_ >= *limit) return kDriverError;
    ++bytesExchanged_;
    return session_->TouchByte(out);
  }

  void Close() override { session_->Close(); }

 private:
  std::unique_ptr<onewire::EncoderSession> session_;
  int setupCalls_ = 0;
  int bytesExchanged_ = 0;
};

}  // namespace

std::unique_ptr<BusBackend> OpenVirtualBackend(const std::string& location) {
  // An empty location, or a state file that does not open, gives no backend.
  if (location.empty()) return nullptr;
  auto session = onewire::EncoderSession::Open(install::ResolvePath(location));
  if (!session) return nullptr;
  return std::make_unique<VirtualBusBackend>(std::move(session));
}

}  // namespace vqtm::tmex
