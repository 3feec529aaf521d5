// The secrets that make a button a card of this installation: the card
// password of the data subkey, the marker password of subkey 1 and the system
// marker stored under it; besides them the fixed subkey password of the raw
// subkey writes and the key of the card data cipher. They live in the
// installation settings, section [CardLibrary], and are read afresh on every
// export call, never kept.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace vqtm::tmex {

using Password = std::array<uint8_t, 8>;
using SystemMarker = std::array<uint8_t, 9>;

struct CardSecrets {
  Password cardPassword;      // CardPassword: 8 ASCII decimal digits, stored as the digits' codes
  Password markerPassword;    // MarkerPassword: 16 hex digits
  SystemMarker systemMarker;  // SystemMarker: 18 hex digits
};

// The secrets of the installation in force, or nothing when any of them is
// missing or malformed; the exports then fail before they touch the port.
std::optional<CardSecrets> LoadCardSecrets();

// SubkeyPassword: 8 ASCII decimal digits, kept apart from the card password.
// Nothing when it is missing or malformed.
std::optional<Password> LoadSubkeyPassword();

// CipherKey: 16 hex digits, most significant byte first. Nothing when it is
// missing or malformed.
std::optional<uint64_t> LoadCipherKey();

}  // namespace vqtm::tmex
