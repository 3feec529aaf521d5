/*
 * MakeRom and RandomRom lay out the family, serial and CRC bytes, and RomCrcValid recomputes the
 * same CRC over bytes 0 to 6.
 */
#include "platform/onewire/RomCode.h"

#include <random>

namespace vqtm::onewire {

uint8_t DallasCrc8(const uint8_t* bytes, std::size_t count) {
  uint8_t crc = 0;
  for (std::size_t i = 0; i < count; ++i) {
    uint8_t in = bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      // Bits are taken least significant first, 0x8C is the reflected polynomial, and an empty
      // input gives 0.
      bool mix = ((crc ^ in) & 0x01) != 0;
      crc >>= 1;
      if (mix) crc ^= 0x8C;
      in >>= 1;
    }
  }
  return crc;
}

RomCode MakeRom(uint8_t family, const std::array<uint8_t, 6>& serial) {
  RomCode rom{};
  rom[0] = family;
  for (std::size_t i = 0; i < serial.size(); ++i) rom[i + 1] = serial[i];
  rom[7] = DallasCrc8(rom.data(), 7);
  return rom;
}

RomCode RandomRom(uint8_t family) {
  std::random_device source;
  std::array<uint8_t, 6> serial{};
  // Each draw contributes only its low byte.
  for (auto& b : serial) b = static_cast<uint8_t>(source() & 0xFF);
  return MakeRom(family, serial);
}

bool RomCrcValid(const RomCode& rom) { return DallasCrc8(rom.data(), 7) == rom[7]; }

}  // namespace vqtm::onewire
