// Drives an emulated button the way a bus master does, byte by byte, for the
// emulator tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/onewire/Button.h"

namespace vqtm::onewire::test {

using Bytes = std::vector<uint8_t>;

class ButtonDriver {
 public:
  explicit ButtonDriver(Button& button) : button_(button) {}

  bool Reset() { return button_.ResetPulse(); }

  // Sends bytes and answers what the line showed for each.
  Bytes Send(const Bytes& bytes) {
    Bytes line;
    for (uint8_t b : bytes) line.push_back(button_.TouchByte(b));
    return line;
  }

  Bytes Read(std::size_t count) { return Send(Bytes(count, 0xFF)); }

  // Reset, Skip ROM, then the command and its bytes.
  Bytes Command(const Bytes& bytes) {
    EXPECT_TRUE(Reset());
    Bytes all{0xCC};
    all.insert(all.end(), bytes.begin(), bytes.end());
    return Send(all);
  }

 private:
  Button& button_;
};

template <std::size_t N>
Bytes ToBytes(const std::array<uint8_t, N>& array) {
  return Bytes(array.begin(), array.end());
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace vqtm::onewire::test
