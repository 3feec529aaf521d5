// A temporary installation whose [Ports] map points driver ports at virtual
// encoders, and a driver session made of the calls of tmex.h.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/onewire/VirtualEncoder.h"
#include "platform/tmex/tmex.h"
#include "support/TempDir.h"

namespace vqtm::tmex::test {

using Bytes = std::vector<uint8_t>;

inline const onewire::Password kSecret{'9', '0', '1', '2', '3', '4', '5', '6'};

class Installation {
 public:
  // Port 1: "encoder1.card" beside Install.ini (relative entry); port 2: an
  // absolute path; port 3: an adapter kind nobody knows.
  Installation() {
    std::ofstream(dir_ / "Install.ini") << "[Ports]\r\nTMEX1=virtual:encoder1.card\r\nTMEX2=virtual:"
                                       << (dir_ / "sub" / "encoder2.card").string()
                                       << "\r\nTMEX3=telepathy:anywhere\r\n";
    std::filesystem::create_directory(dir_ / "sub");
  }

  std::filesystem::path StateFile(int port) const {
    return port == 1 ? dir_ / "encoder1.card" : dir_ / "sub" / "encoder2.card";
  }
  onewire::VirtualEncoder Encoder(int port = 1) const { return onewire::VirtualEncoder(StateFile(port)); }
  const std::filesystem::path& Dir() const { return dir_.path(); }

 private:
  vqtm::test::TempDir dir_;
  vqtm::test::ScopedEnv env_{"VQTM_INSTALL", (dir_ / "Install.ini").string()};
};

// One driver session; ends it on destruction when the test did not.
class DriverSession {
 public:
  explicit DriverSession(int16_t port) : handle_(TMExtendedStartSession(port, 1, nullptr)) {}
  ~DriverSession() { End(); }
  DriverSession(const DriverSession&) = delete;
  DriverSession& operator=(const DriverSession&) = delete;

  int32_t Handle() const { return handle_; }
  int16_t Setup() { return TMSetup(handle_); }
  int16_t Reset() { return TMTouchReset(handle_); }
  int16_t Touch(int16_t value) { return TMTouchByte(handle_, value); }

  Bytes Send(const Bytes& bytes) {
    Bytes line;
    for (uint8_t b : bytes) line.push_back(static_cast<uint8_t>(Touch(b)));
    return line;
  }
  Bytes Read(std::size_t count) { return Send(Bytes(count, 0xFF)); }

  // Skip ROM, the subkey command on subkey 0 from data offset 0 with the
  // complement passed the way the card library passes it, id, password.
  void SubkeyCommand(uint8_t command, const onewire::Password& password = kSecret) {
    Touch(0xCC);
    Touch(command);
    Touch(0x10);
    Touch(static_cast<int16_t>(~0x10));
    Read(8);
    Send(Bytes(password.begin(), password.end()));
  }

  void WriteData(const Bytes& data) {
    Reset();
    SubkeyCommand(0x99);
    Send(data);
    Reset();
  }

  Bytes ReadData(std::size_t count) {
    Reset();
    SubkeyCommand(0x66);
    Bytes data = Read(count);
    Reset();
    return data;
  }

  void End() {
    if (ended_ || handle_ <= 0) return;
    ended_ = true;
    TMClose(handle_);
    TMEndSession(handle_);
  }

 private:
  int32_t handle_;
  bool ended_ = false;
};

}  // namespace vqtm::tmex::test
