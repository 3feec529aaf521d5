// Common ground of the card encoder library tests: a test installation with a
// virtual encoder on port 1, the example guest card, and the card image file.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cardlib/tmex/vqtmexdll.h"
#include "platform/files/FileAccess.h"
#include "platform/onewire/VirtualEncoder.h"
#include "support/CardLibraryFixture.h"

namespace vqtm::test {

using Bytes = std::vector<uint8_t>;

// The guest record of room FF1101, card id 0x0102, 31 Jan 2025 12:00 to
// 2 Feb 2025 12:00, serial 000123.
inline const Bytes kExampleRecord = {0x01, 0x01, 0xFF, 0x11, 0x01, 0x01, 0x02, 0x00, 0x00, 0x25, 0x01, 0x31,
                                     0x12, 0x00, 0x25, 0x02, 0x02, 0x12, 0x00, 0x92, 0x00, 0x01, 0x23};

class VqtmexTest : public ::testing::Test {
 public:
  static constexpr int kUnconfiguredPort = 7;

  int16_t WriteExampleCard(int32_t cardId = 0x0102) {
    return writekr(Port(), 1, "FF1101", cardId, 0, 0, "2501311200", "2502021200", "000123");
  }

  int Port() const { return installation_.Port(); }

  onewire::ButtonImage PutDs1991() const { return encoder_.PutBlank(onewire::ButtonKind::Ds1991); }

  // The DS1991 on the encoder as it stands now.
  onewire::ButtonImage Card() const {
    auto card = encoder_.Inspect();
    EXPECT_TRUE(card.has_value());
    return card.value_or(onewire::ButtonImage{});
  }

  static Bytes SubkeyData(const onewire::ButtonImage& card, int subkey, std::size_t offset, std::size_t count) {
    const auto& data = card.subkeys.at(static_cast<std::size_t>(subkey)).data;
    return Bytes(data.begin() + static_cast<long>(offset), data.begin() + static_cast<long>(offset + count));
  }

  // The card image file, or nothing when there is none.
  std::optional<Bytes> CardImage() const {
    auto text = files::ReadWholeFile(installation_.CardImageFile());
    if (!text) return std::nullopt;
    return Bytes(text->begin(), text->end());
  }

  // Leaves an image of an earlier read, which failed reads must not touch.
  void PutEarlierImage() const { ASSERT_TRUE(files::WriteWholeFile(installation_.CardImageFile(), "earlier")); }
  void ExpectEarlierImage() const {
    EXPECT_EQ(files::ReadWholeFile(installation_.CardImageFile()), std::optional<std::string>("earlier"));
  }

  // readtm of a card whose data subkey holds `record` under another password
  // than the card password. The button then answers noise: normally no record
  // (-3, the earlier image kept), but noise whose CRC happens to match (1 in
  // 256) is a "record" to the library, and that must still not be the card's.
  void ExpectNoRecordUnderAnotherPassword(const Bytes& record) {
    PutEarlierImage();
    const int16_t status = readtm(Port());
    if (status == 1) {
      const std::optional<Bytes> image = CardImage();
      ASSERT_TRUE(image.has_value());
      EXPECT_NE(Bytes(image->begin() + 1, image->end()), record);
    } else {
      EXPECT_EQ(status, -3);
      ExpectEarlierImage();
    }
  }

  void SetFaults(const onewire::EncoderFaults& faults) const { encoder_.SetFaults(faults); }
  static onewire::EncoderFaults SetupFailures(int count) {
    onewire::EncoderFaults faults;
    faults.setupFailures = count;
    return faults;
  }
  static onewire::EncoderFaults MissingPresences(int count) {
    onewire::EncoderFaults faults;
    faults.missingPresences = count;
    return faults;
  }
  static onewire::EncoderFaults ByteErrorsAfter(int count) {
    onewire::EncoderFaults faults;
    faults.byteErrorsAfter = count;
    return faults;
  }
  // On a DS1991 the address is 0x40 * subkey + 0x10 + data offset.
  static onewire::EncoderFaults BadCell(uint16_t address, uint8_t xorMask) {
    onewire::EncoderFaults faults;
    faults.badCell = onewire::CellFault{address, xorMask};
    return faults;
  }

  static onewire::Password CardPassword() { return TestCardSecrets::CardPassword(); }
  static onewire::Password MarkerPassword() { return TestCardSecrets::MarkerPassword(); }
  static Bytes SystemMarker() {
    auto marker = TestCardSecrets::SystemMarker();
    return Bytes(marker.begin(), marker.end());
  }

  CardLibraryFixture installation_;
  onewire::VirtualEncoder encoder_{installation_.StateFile()};
};

}  // namespace vqtm::test
