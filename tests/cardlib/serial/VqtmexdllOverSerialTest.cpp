// The TMEX card library on a "serial:" driver port (a passive adapter,
// emulated on a pseudo-terminal) does to a card what it does on the virtual
// encoder: the same statuses, the same button contents, the same card image.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "cardlib/tmex/vqtmexdll.h"
#include "platform/files/FileAccess.h"
#include "platform/onewire/VirtualEncoder.h"
#include "support/CardLibraryFixture.h"
#include "support/adapter/ButtonOnAdapter.h"

namespace vqtm::test {
namespace {

using onewire::ButtonImage;
using onewire::ButtonKind;

// Port 1 is the port the fixture is built with; port 2 exists only through the line the
// constructor appends.
constexpr int32_t kVirtualPort = 1;
constexpr int32_t kSerialPort = 2;

struct GuestCard {
  int32_t cardType;
  const char* room;
  int32_t cardId;
  const char* start;
  const char* end;
  const char* serial;
};

class VqtmexdllOverSerial : public ::testing::TestWithParam<GuestCard> {
 protected:
  // Appends a TMEX2=serial:<device path> line to the installation file, after whatever the fixture
  // wrote, so port 2 reaches the pseudo-terminal adapter. The body runs after all three members
  // are built, so both the file name and the device path already exist.
  VqtmexdllOverSerial() {
    std::ofstream(installation_.InstallFile(), std::ios::app)
        << "TMEX" << kSerialPort << "=serial:" << adapter_.DevicePath() << "\r\n";
  }

  // The same button, ROM included, on both ports.
  void PutOnBoth(const std::optional<ButtonImage>& button) {
    // An empty optional takes any button off both, which gives the empty-bus case.
    if (button) {
      encoder_.Put(*button);
      adapter_.Put(*button);
    } else {
      encoder_.Remove();
      adapter_.Remove();
    }
  }

  int16_t Write(int32_t port, const GuestCard& card) {
    // The struct fields go to writekr in order; the two arguments after the card id are always 0
    // in these tests.
    return writekr(port, card.cardType, card.room, card.cardId, 0, 0, card.start, card.end, card.serial);
  }

  // readtm's status and the card image it left (taken away afterwards).
  std::pair<int16_t, std::optional<std::string>> Read(int32_t port) {
    int16_t status = readtm(port);
    auto image = files::ReadWholeFile(installation_.CardImageFile());
    // Removing the image means the next Read sees only what its own readtm left.
    std::filesystem::remove(installation_.CardImageFile());
    return {status, image};
  }

  // Member order matters: encoder_ is built from installation_'s state file, so installation_ must
  // be declared first.
  CardLibraryFixture installation_{kVirtualPort};
  onewire::VirtualEncoder encoder_{installation_.StateFile()};
  ButtonOnAdapter adapter_;
};

TEST_P(VqtmexdllOverSerial, GuestCardMatchesTheVirtualEncoder) {
  PutOnBoth(onewire::BlankButton(ButtonKind::Ds1991));
  ASSERT_EQ(Write(kVirtualPort, GetParam()), 1);
  ASSERT_EQ(Write(kSerialPort, GetParam()), 1);
  EXPECT_EQ(adapter_.Image(), encoder_.Inspect());

  auto onVirtual = Read(kVirtualPort);
  auto onSerial = Read(kSerialPort);
  EXPECT_EQ(onVirtual.first, 1);
  // Status and image are compared together, so an image left on one port only also fails.
  EXPECT_EQ(onSerial, onVirtual);
  ASSERT_TRUE(onSerial.second);
  EXPECT_EQ(onSerial.second->size(), 24u);
}

INSTANTIATE_TEST_SUITE_P(
    Cards, VqtmexdllOverSerial,
    ::testing::Values(GuestCard{1, "FF1101", 0x0102, "2501311200", "2502021200", "000123"},
                      GuestCard{1, "F20718", 65535, "2612312359", "2701011200", "999999"},
                      GuestCard{3, "123456", 0, "2402290000", "2403010000", "000001"}));

class VqtmexdllOverSerialFailures : public VqtmexdllOverSerial {};

TEST_F(VqtmexdllOverSerialFailures, OtherButtonsAndAnEmptyBusGiveTheSameStatuses) {
  const GuestCard card{1, "FF1101", 0x0102, "2501311200", "2502021200", "000123"};
  const std::optional<ButtonImage> buttons[] = {onewire::BlankButton(ButtonKind::Ds1994),
                                                onewire::BlankButton(ButtonKind::Ds1996), std::nullopt};
  for (const auto& button : buttons) {
    PutOnBoth(button);
    int16_t onVirtual = Write(kVirtualPort, card);
    EXPECT_NE(onVirtual, 1);
    EXPECT_EQ(Write(kSerialPort, card), onVirtual);
    EXPECT_EQ(Read(kSerialPort), Read(kVirtualPort));
    // On the empty bus the encoder holds nothing, so the adapter's image must equal a default
    // ButtonImage.
    EXPECT_EQ(adapter_.Image(), encoder_.Inspect().value_or(ButtonImage{}));
  }
}

}  // namespace
}  // namespace vqtm::test
