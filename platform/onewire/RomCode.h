// The 64-bit registration number that every 1-Wire button answers to Read ROM:
// family code, six serial bytes, and a Dallas CRC-8 of the first seven bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vqtm::onewire {

using RomCode = std::array<uint8_t, 8>;

// Dallas/Maxim CRC-8 (x^8 + x^5 + x^4 + 1, reflected, initial value 0).
uint8_t DallasCrc8(const uint8_t* bytes, std::size_t count);

// A registration number with the given family code and serial bytes and the
// CRC in byte 7.
RomCode MakeRom(uint8_t family, const std::array<uint8_t, 6>& serial);

// A registration number with a random serial, as a new button would carry.
RomCode RandomRom(uint8_t family);

// True when byte 7 is the CRC of bytes 0-6.
bool RomCrcValid(const RomCode& rom);

}  // namespace vqtm::onewire
