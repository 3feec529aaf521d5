/*
 * Swaps the emulated button on the emulator's bus. Put builds a Ds1991 or a MemoryButton over a
 * fresh copy of the image and attaches it before dropping the old pair. Remove detaches before
 * freeing, and Image copies under the emulator's lock.
 */
#include "support/adapter/ButtonOnAdapter.h"

#include "platform/onewire/Ds1991.h"
#include "platform/onewire/MemoryButton.h"

namespace vqtm::test {

ButtonOnAdapter::~ButtonOnAdapter() { adapter_.Attach(nullptr); }

void ButtonOnAdapter::Put(const onewire::ButtonImage& image) {
  auto newImage = std::make_unique<onewire::ButtonImage>(image);
  std::unique_ptr<onewire::Button> newButton;
  if (image.kind == onewire::ButtonKind::Ds1991) {
    newButton = std::make_unique<onewire::Ds1991>(*newImage);
  } else {
    newButton = std::make_unique<onewire::MemoryButton>(*newImage);
  }
  adapter_.Attach(newButton.get());
  // The emulator no longer reaches the old button once Attach has returned.
  button_ = std::move(newButton);
  image_ = std::move(newImage);
}

void ButtonOnAdapter::Remove() {
  adapter_.Attach(nullptr);
  button_.reset();
  image_.reset();
}

onewire::ButtonImage ButtonOnAdapter::Image() {
  onewire::ButtonImage copy;
  adapter_.Inspect([&] {
    // With no button on the bus, a default image comes back.
    if (image_) copy = *image_;
  });
  return copy;
}

}  // namespace vqtm::test
