/*
 * Reads the eight-digit card password from the installation settings on each call and returns it
 * as the digits' character codes.
 */
#include "cardlib/serial/SerialCardPassword.h"

#include <algorithm>
#include <string>

#include "platform/install/InstallSettings.h"

namespace vqtm::serialcard {

std::optional<CardPassword> LoadCardPassword() {
  CardPassword password{};
  auto text = install::DigitValue("SerialCardLibrary", "CardPassword", password.size());
  if (!text) return std::nullopt;
  std::copy(text->begin(), text->end(), password.begin());
  return password;
}

}  // namespace vqtm::serialcard
