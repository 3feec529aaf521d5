// Common ground of the tests of the setting, formatting, raw subkey, clock,
// record card and cipher exports: the test installation also carries the
// fixed subkey password and the cipher key, and buttons of every kind can be
// put on the encoder and looked at.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "VqtmexTestBase.h"

namespace vqtm::test {

class CardExportsTest : public VqtmexTest {
 public:
  static constexpr const char* kSubkeyPassword = "27182818";
  static constexpr const char* kCipherKey = "0123456789ABCDEF";

  CardExportsTest() {
    installation_.SetCardLibraryValue("SubkeyPassword", kSubkeyPassword);
    installation_.SetCardLibraryValue("CipherKey", kCipherKey);
  }

  static onewire::Password SubkeyPassword() {
    onewire::Password bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(kSubkeyPassword[i]);
    return bytes;
  }

  onewire::ButtonImage Put(onewire::ButtonKind kind) const { return encoder_.PutBlank(kind); }

  // A DS1991 whose ROM answers `family` in place of 0x02.
  onewire::ButtonImage PutDs1991WithFamily(uint8_t family) const {
    onewire::ButtonImage card = onewire::BlankButton(onewire::ButtonKind::Ds1991);
    card.rom = onewire::MakeRom(family, {1, 2, 3, 4, 5, 6});
    encoder_.Put(card);
    return card;
  }

  // Memory of the DS1994 or DS1996 on the encoder.
  Bytes Memory(std::size_t address, std::size_t count) const {
    const onewire::ButtonImage card = Card();
    if (card.memory.size() < address + count) return {};
    return Bytes(card.memory.begin() + static_cast<long>(address),
                 card.memory.begin() + static_cast<long>(address + count));
  }
};

}  // namespace vqtm::test
