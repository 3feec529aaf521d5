#include "platform/tmex/SerialBusBackend.h"

#include "platform/install/InstallSettings.h"
#include "platform/serial/SerialPort.h"
#include "platform/serial/UartOneWire.h"

namespace vqtm::tmex {

namespace {

class SerialBusBackend : public BusBackend {
 public:
  explicit SerialBusBackend(serial::SerialPort port) : port_(std::move(port)) {}

  // A passive adapter has nothing to set up; it is ready when a reset pulse
  // comes back at all, which also tells a missing adapter apart.
  int16_t Setup() override {
    return Reset().count == 1 ? kSetupReady : kSetupFailed;
  }

  int16_t TouchReset() override { return Reset().PresenceSeen() ? kPresence : kNoPresence; }

  // A slot without an echo means the bus carried nothing we saw: a byte
  // made partly of the bits we sent must not pass for the button's answer.
  // Once the adapter has fallen silent, the session fails at once instead of
  // waiting out every further slot.
  int16_t TouchByte(uint8_t out) override {
    if (silent_) return kDriverError;
    serial::SlotByte in = serial::TouchByteSlots(port_, out);
    silent_ = !in.allEchoed;
    return silent_ ? kDriverError : in.value;
  }

  void Close() override { port_.Close(); }

 private:
  serial::ResetEcho Reset() {
    if (silent_) return {};
    serial::ResetEcho echo = serial::SendResetPulse(port_);
    silent_ = echo.count == 0;
    return echo;
  }

  serial::SerialPort port_;
  bool silent_ = false;
};

}  // namespace

std::unique_ptr<BusBackend> OpenSerialBackend(const std::string& location) {
  if (location.empty()) return nullptr;
  serial::SerialPort port;
  if (!port.Open(install::ResolvePath(location))) return nullptr;
  return std::make_unique<SerialBusBackend>(std::move(port));
}

}  // namespace vqtm::tmex
