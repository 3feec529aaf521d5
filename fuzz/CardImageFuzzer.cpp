// Fuzz target of card image decoding, end to end: whatever a button on the
// encoder holds, the card library's record checks decide what goes into
// "zrtmcard.dat", and the card-encoder device reads that image back into a
// card number.
//
// Input: a byte that picks the button (a DS1991, a DS1994, a DS1996 or a
// DS1991 answering the family code in the next byte), a byte of switches (which subkeys
// carry this installation's passwords), then the 48 data bytes of the data
// subkey and the 48 of the marker subkey; missing bytes are zero.
//
// The library and the device run on the virtual encoder through libtmex.so,
// with a test installation of their own.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "cardlib/Crc8.h"
#include "cardlib/GuestCardRecord.h"
#include "cardlib/SettingCardRecord.h"
#include "cardlib/tmex/Ds1991.h"
#include "fuzz/FuzzInput.h"
#include "platform/onewire/VirtualEncoder.h"
#include "service/device/vqtmex.h"
#include "support/CardLibraryFixture.h"

namespace vqtm::fuzz {
namespace {

using onewire::ButtonImage;
using onewire::ButtonKind;

enum TSwitch : uint8_t {
  kDataPasswordRight = 1 << 0,
  kMarkerPasswordRight = 1 << 1,
};

constexpr int kGuestImageSize = 1 + cardlib::kGuestCardRecordSize;

struct TCardWorld {
  TCardWorld() { option.PortName = "COM" + std::to_string(test::CardLibraryFixture::kDefaultPort); }

  test::CardLibraryFixture installation;
  onewire::VirtualEncoder encoder{installation.StateFile()};
  storage::TLogFile log{installation.Dir() / "fuzz.LOG"};
  settings::TOption option{installation.Dir() / "Option.ini"};
  storage::TDbManager lockDatabase{"lock.db", log};
  device::TVqtmexDoorlock device{option, lockDatabase, log};
};

TCardWorld& World() {
  static TCardWorld world;
  return world;
}

ButtonImage ButtonFrom(FuzzInput& input) {
  const uint8_t choice = input.Byte();
  const ButtonKind kinds[] = {ButtonKind::Ds1991, ButtonKind::Ds1994, ButtonKind::Ds1996, ButtonKind::Ds1991};
  ButtonImage button = onewire::BlankButton(kinds[choice & 3]);
  if ((choice & 3) == 3) button.rom[0] = input.Byte();

  const uint8_t switches = input.Byte();
  onewire::Subkey& data = button.subkeys[tmex::kDataSubkey];
  onewire::Subkey& marker = button.subkeys[tmex::kMarkerSubkey];
  if ((switches & kDataPasswordRight) != 0) data.password = test::TestCardSecrets::CardPassword();
  if ((switches & kMarkerPasswordRight) != 0) marker.password = test::TestCardSecrets::MarkerPassword();
  const std::string_view dataBytes = input.Bytes(data.data.size());
  std::memcpy(data.data.data(), dataBytes.data(), dataBytes.size());
  const std::string_view markerBytes = input.Bytes(marker.data.size());
  std::memcpy(marker.data.data(), markerBytes.data(), markerBytes.size());
  return button;
}

std::optional<std::string> CardImage(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<cardlib::Cell> Cells(std::string_view bytes) {
  std::vector<cardlib::Cell> cells;
  for (const char byte : bytes) cells.push_back(static_cast<uint8_t>(byte));
  return cells;
}

// An image is only ever left for a card that the library accepted: a guest
// or setting record with its check sum, or a family byte alone.
void CheckImage(const std::string& image, const ButtonImage& button) {
  VQTM_FUZZ_CHECK(!image.empty(), "");
  const auto family = static_cast<uint8_t>(image[0]);
  if (image.size() == 1) {
    VQTM_FUZZ_CHECK(family == onewire::kFamilyDs1994 || family == onewire::kFamilyDs1996, image);
    return;
  }
  VQTM_FUZZ_CHECK(family == onewire::kFamilyDs1991 && button.kind == ButtonKind::Ds1991, image);
  const std::vector<cardlib::Cell> record = Cells(std::string_view(image).substr(1));
  if (image.size() == kGuestImageSize) {
    VQTM_FUZZ_CHECK(cardlib::IsGuestCardRecord(record.data()), image);
  } else {
    VQTM_FUZZ_CHECK(image.size() == 1 + cardlib::kSettingCardRecordSize + 2, image);
    VQTM_FUZZ_CHECK(cardlib::IsSettingCardRecord(record.data()), image);
  }
}

}  // namespace
}  // namespace vqtm::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace vqtm;
  using namespace vqtm::fuzz;
  TCardWorld& world = World();
  FuzzInput input(data, size);
  const onewire::ButtonImage button = ButtonFrom(input);
  world.encoder.Put(button);
  std::error_code ignored;
  std::filesystem::remove(world.installation.CardImageFile(), ignored);

  int64_t cardNo = -1;
  const bool read = world.device.ReadCard(cardNo);
  const std::optional<std::string> image = CardImage(world.installation.CardImageFile());
  if (image) CheckImage(*image, button);
  // A number comes only from a whole guest or setting image, and only then.
  VQTM_FUZZ_CHECK(read == (image && image->size() >= kGuestImageSize), image.value_or(""));
  VQTM_FUZZ_CHECK(read ? cardNo >= 0 : cardNo == -1, std::to_string(cardNo));
  std::filesystem::resize_file(world.log.FileName, 0, ignored);
  return 0;
}
