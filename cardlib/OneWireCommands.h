// The 1-Wire command bytes and family codes that both card libraries send
// and check, whatever carries them to the button (driver or serial adapter).
#pragma once

namespace vqtm::cardlib {

inline constexpr int kFamilyDs1991 = 0x02;
inline constexpr int kFamilyDs1994 = 0x04;
inline constexpr int kFamilyDs1996 = 0x0C;
// What an empty bus reads back.
inline constexpr int kEmptyBus = 0xFF;

inline constexpr int kReadRom = 0x33;
inline constexpr int kSkipRom = 0xCC;
inline constexpr int kWritePassword = 0x5A;
inline constexpr int kWriteSubkey = 0x99;
inline constexpr int kReadSubkey = 0x66;
// A byte is read by sending all ones.
inline constexpr int kReadByte = 0xFF;

}  // namespace vqtm::cardlib
