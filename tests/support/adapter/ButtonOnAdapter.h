// A passive-adapter emulator together with the emulated button on its bus,
// so a test can put a card on the encoder, take it away and look at it.
#pragma once

#include <memory>

#include "platform/onewire/Button.h"
#include "platform/onewire/EncoderState.h"
#include "support/adapter/PassiveAdapterEmulator.h"

namespace vqtm::test {

class ButtonOnAdapter {
 public:
  ButtonOnAdapter() = default;
  ~ButtonOnAdapter();
  ButtonOnAdapter(const ButtonOnAdapter&) = delete;
  ButtonOnAdapter& operator=(const ButtonOnAdapter&) = delete;

  PassiveAdapterEmulator& adapter() { return adapter_; }
  const std::string& DevicePath() const { return adapter_.DevicePath(); }

  // Puts `image` on the bus (a DS1991, DS1994 or DS1996 by its kind, whatever
  // its ROM says), replacing any button there.
  void Put(const onewire::ButtonImage& image);
  void PutBlank(onewire::ButtonKind kind) { Put(onewire::BlankButton(kind)); }
  // Leaves the adapter without a button.
  void Remove();

  // The button's contents as they stand between two bytes on the bus.
  onewire::ButtonImage Image();

 private:
  std::unique_ptr<onewire::ButtonImage> image_;
  std::unique_ptr<onewire::Button> button_;
  // Last, so its thread stops before the button goes.
  PassiveAdapterEmulator adapter_;
};

}  // namespace vqtm::test
