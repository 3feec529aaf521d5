#include "cardlib/serial/SerialCardPassword.h"

#include <algorithm>
#include <string>

#include "platform/install/InstallSettings.h"

namespace vqtm::serialcard {

std::optional<CardPassword> LoadCardPassword() {
  auto text = install::Value("SerialCardLibrary", "CardPassword");
  CardPassword password{};
  if (!text || text->size() != password.size()) return std::nullopt;
  if (!std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::copy(text->begin(), text->end(), password.begin());
  return password;
}

}  // namespace vqtm::serialcard
