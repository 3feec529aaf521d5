// Operations on a DS1991 MultiKey button (family 0x02) over an open driver
// session: bus resets with retries, the family check by Read ROM, and the
// three subkey commands. A subkey has an 8-byte id, an 8-byte password and 48
// data bytes that are written and read only under that password; a wrong
// password is not reported by the button, so callers check what they read.
//
// None of these opens or closes the session; each takes its handle.
#pragma once

#include <cstdint>

#include "cardlib/CardCells.h"
#include "cardlib/OneWireCommands.h"
#include "cardlib/tmex/CardSecrets.h"

namespace vqtm::tmex {

using cardlib::Cell;

using cardlib::kEmptyBus;
using cardlib::kFamilyDs1991;
using cardlib::kFamilyDs1994;
using cardlib::kFamilyDs1996;

inline constexpr int32_t kDataSubkey = 0;
inline constexpr int32_t kMarkerSubkey = 1;
inline constexpr int kSubkeyDataSize = 48;

using cardlib::kReadRom;
using cardlib::kReadSubkey;
using cardlib::kSkipRom;
using cardlib::kWritePassword;
using cardlib::kWriteSubkey;

// Address byte of Write SubKey and Read SubKey: 0x40 * subkey + 0x10 + offset
// for subkeys 0..3, the offset itself for any other subkey.
int32_t SubkeyAddress(int32_t subkey, int32_t offset);

// Address byte of Write Password: 0x40 * subkey for subkeys 0..3, the subkey
// value itself otherwise.
int32_t PasswordAddress(int32_t subkey);

// One byte exchange: sends the low 8 bits, answers what the bus carried (or a
// negative driver error). Reading a byte is exchanging 0xFF.
int16_t TouchByte(int32_t handle, int32_t value);
int16_t ReadByte(int32_t handle);

// Skip ROM, the command, the address byte and its complement, the 8 id bytes
// read (not kept), and the password: the opening of Write and Read SubKey.
void BeginSubkeyAccess(int32_t handle, int16_t command, int32_t address, const Password& password);

// Sends the low 8 bits of each cell; the answers are not looked at.
void SendCells(int32_t handle, const Cell* cells, int count);

// Reads `count` bytes into sign-widened cells, every one whatever it answers.
void ReadCells(int32_t handle, int count, Cell* out);

// The bus reset around command sequences: one reset whose answer is ignored,
// then more until one sees a presence pulse, kRetryCount at most. Never fails.
void resetbus(int32_t handle);

// The family code (first ROM byte) as the driver answered it, read between two
// resets that each stop at the first presence pulse.
int16_t readfamily(int32_t handle);

// 1 when the button's family code equals `wanted` in its low 7 bits, else 0.
int checkfamily(int32_t wanted, int32_t handle);

// Sets a new password on `subkey`, keeping its id. Always 1: nothing verified.
int writepassword(const Password& password, int32_t handle, int32_t subkey);

// Writes `count` (at most 48) cells into the subkey's data area from `offset`
// and reads them back: 1 when all compare equal as whole values, -1 on a
// driver error or a difference.
int writesubkey(const Password& password, int32_t handle, int32_t subkey, int32_t offset, int count,
                const Cell* cells);

// Reads `count` bytes of the subkey's data area into `out`: 1 when no read
// failed, -1 otherwise (stopping after the first failed read).
int readsubkey(const Password& password, int32_t handle, int32_t subkey, int32_t offset, int count,
               Cell* out);

// Write SubKey of `count` (at most 48) cells at the start of the data subkey,
// then Read SubKey of as many, with no reset in front (the one that ends the
// card preparation serves) and no look at single answers: a driver error shows
// up as a difference. True when every cell reads back equal as a whole value.
bool WriteDataSubkeyAndReadBack(const Password& password, int32_t handle, const Cell* cells, int count);

// Makes sure the button carries the system marker at subkey 1, offset 10, and
// then sets the card password on the data subkey: 1, or 0 when the marker does
// not read back (the data subkey is then left untouched).
int preparecard(const CardSecrets& secrets, int32_t handle);

}  // namespace vqtm::tmex
