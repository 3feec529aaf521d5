// The card password of the serial-adapter card library: eight ASCII decimal
// digits that Write Password puts on the data subkey and that Write SubKey and
// Read SubKey present. It is a setting of the installation
// ([SerialCardLibrary] CardPassword), read afresh on every call and never kept.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace vqtm::serialcard {

using CardPassword = std::array<uint8_t, 8>;

// The password as the digits' character codes, or nothing when the setting is
// missing or is not exactly eight decimal digits.
std::optional<CardPassword> LoadCardPassword();

}  // namespace vqtm::serialcard
