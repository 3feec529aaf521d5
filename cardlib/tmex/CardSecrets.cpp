/*
 * Reads the card secrets from the [CardLibrary] settings section. Passwords given as 8 decimal
 * digits are taken as their character codes; the others are parsed from hex into fixed-size byte
 * arrays. Any missing or malformed entry makes the loader answer nothing.
 */
#include "cardlib/tmex/CardSecrets.h"

#include <algorithm>
#include <string>

#include "platform/install/InstallSettings.h"

namespace vqtm::tmex {

namespace {

const char kSection[] = "CardLibrary";

template <std::size_t N>
std::array<uint8_t, N> ToBytes(const std::string& bytes) {
  // Copies exactly N bytes, so the string must hold at least N; each caller asks the settings
  // reader for that length.
  std::array<uint8_t, N> out{};
  std::copy_n(bytes.begin(), N, out.begin());
  return out;
}

std::optional<Password> DigitPassword(const std::string& key) {
  auto text = install::DigitValue(kSection, key, Password().size());
  if (!text) return std::nullopt;
  return ToBytes<8>(*text);
}

template <std::size_t N>
std::optional<std::array<uint8_t, N>> HexSetting(const std::string& key) {
  auto text = install::Value(kSection, key);
  if (!text) return std::nullopt;
  auto bytes = install::HexBytes(*text, N);
  if (!bytes) return std::nullopt;
  return ToBytes<N>(*bytes);
}

}  // namespace

std::optional<CardSecrets> LoadCardSecrets() {
  auto cardPassword = DigitPassword("CardPassword");
  auto markerPassword = HexSetting<8>("MarkerPassword");
  auto systemMarker = HexSetting<9>("SystemMarker");
  // One missing or malformed entry among the three fails the whole load.
  if (!cardPassword || !markerPassword || !systemMarker) return std::nullopt;
  return CardSecrets{*cardPassword, *markerPassword, *systemMarker};
}

std::optional<Password> LoadSubkeyPassword() { return DigitPassword("SubkeyPassword"); }

std::optional<uint64_t> LoadCipherKey() {
  auto bytes = HexSetting<8>("CipherKey");
  if (!bytes) return std::nullopt;
  uint64_t key = 0;
  // Most significant byte first: the bytes 01 02 03 04 05 06 07 08 give 0x0102030405060708.
  for (uint8_t byte : *bytes) key = (key << 8) | byte;
  return key;
}

}  // namespace vqtm::tmex
