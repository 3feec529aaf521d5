/*
 * Drives a DS1991 through the TMEX byte calls. Every operation is built from resets, a skip-ROM
 * address command with its complement, the 8-byte id the button answers, a password and then the
 * data bytes. Subkey writes are checked by reading the same range back. Most public calls reset
 * the bus before and after their exchange, but BeginSubkeyAccess, SendCells, ReadCells and
 * WriteDataSubkeyAndReadBack do not, so they must follow a reset.
 */
#include "cardlib/tmex/Ds1991.h"

#include <algorithm>
#include <array>

#include "cardlib/tmex/TmexSession.h"
#include "platform/tmex/tmex.h"

namespace vqtm::tmex {

namespace {

constexpr int kIdSize = 8;
constexpr int kRomSize = 8;
constexpr int32_t kMarkerOffset = 10;
constexpr int32_t kTrialSubkey = 3;
constexpr int32_t kTrialOffset = 20;

// A DS1991 has subkeys 0..3; other numbers are used as raw addresses by the address helpers below.
bool IsDs1991Subkey(int32_t subkey) { return subkey >= 0 && subkey <= 3; }

// Resets until a presence pulse answers, counting the first answer too.
void ResetUntilPresence(int32_t handle) {
  // At most kRetryCount resets; if none sees presence, the caller goes on anyway.
  for (int call = 0; call < kRetryCount; ++call) {
    if (TMTouchReset(handle) == 1) return;
  }
}

void SendAddress(int32_t handle, int16_t command, int32_t address) {
  TouchByte(handle, kSkipRom);
  TouchByte(handle, command);
  TouchByte(handle, address);
  // The complement goes out with its high bits set; only the low 8 reach the bus.
  TouchByte(handle, ~address);
}

void SendPassword(int32_t handle, const Password& password) {
  for (uint8_t byte : password) TouchByte(handle, byte);
}

// Sends cells until the driver reports an error: false on the first error.
bool SendCellsChecked(int32_t handle, const Cell* cells, int count) {
  for (int i = 0; i < count; ++i) {
    if (TouchByte(handle, cells[i]) < 0) return false;
  }
  return true;
}

// Reads cells until the driver reports an error; the failed answer is kept.
bool ReadCellsChecked(int32_t handle, int count, Cell* out) {
  for (int i = 0; i < count; ++i) {
    // A negative driver answer is stored in out[i] and stops the loop; later cells keep what they
    // held.
    out[i] = ReadByte(handle);
    if (out[i] < 0) return false;
  }
  return true;
}

int16_t ReadRomFamily(int32_t handle) {
  TouchByte(handle, kReadRom);
  std::array<Cell, kRomSize> rom{};
  ReadCells(handle, kRomSize, rom.data());
  // The first ROM byte is the family code; the other seven are read only to complete the ROM read.
  return static_cast<int16_t>(rom[0]);
}

bool MarkerReadsBack(const CardSecrets& secrets, int32_t handle) {
  std::array<Cell, 9> marker{};
  readsubkey(secrets.markerPassword, handle, kMarkerSubkey, kMarkerOffset, static_cast<int>(marker.size()),
             marker.data());
  // A failed read leaves a negative cell, which never equals a byte value, so the check fails.
  return std::equal(marker.begin(), marker.end(), secrets.systemMarker.begin(),
                    [](Cell read, uint8_t expected) { return read == expected; });
}

}  // namespace

int32_t SubkeyAddress(int32_t subkey, int32_t offset) {
  // Subkey 1 at offset 10 gives 0x40 + 0x10 + 10 = 0x5A; subkey 7 at offset 10 gives plain 10.
  return IsDs1991Subkey(subkey) ? 0x40 * subkey + 0x10 + offset : offset;
}

// Subkey 2 gives 0x80, the start of that subkey's block.
int32_t PasswordAddress(int32_t subkey) { return IsDs1991Subkey(subkey) ? 0x40 * subkey : subkey; }

int16_t TouchByte(int32_t handle, int32_t value) { return TMTouchByte(handle, static_cast<int16_t>(value)); }

// Sending all ones lets the button drive every bit slot, so the touched value is the byte read.
int16_t ReadByte(int32_t handle) { return TMTouchByte(handle, 0xFF); }

void BeginSubkeyAccess(int32_t handle, int16_t command, int32_t address, const Password& password) {
  SendAddress(handle, command, address);
  std::array<Cell, kIdSize> id{};
  // The button answers with its 8-byte id before taking the password; the id is read and dropped.
  ReadCells(handle, kIdSize, id.data());
  SendPassword(handle, password);
}

void SendCells(int32_t handle, const Cell* cells, int count) {
  for (int i = 0; i < count; ++i) TouchByte(handle, cells[i]);
}

void ReadCells(int32_t handle, int count, Cell* out) {
  for (int i = 0; i < count; ++i) out[i] = ReadByte(handle);
}

void resetbus(int32_t handle) {
  TMTouchReset(handle);  // the first reset only wakes the bus; its answer says nothing
  // Up to kRetryCount resets in all; returns as soon as one of the later ones sees presence.
  for (int call = 1; call < kRetryCount; ++call) {
    if (TMTouchReset(handle) == 1) return;
  }
}

int16_t readfamily(int32_t handle) {
  ResetUntilPresence(handle);
  int16_t family = ReadRomFamily(handle);
  ResetUntilPresence(handle);
  return family;
}

int checkfamily(int32_t wanted, int32_t handle) {
  resetbus(handle);
  int16_t family = ReadRomFamily(handle);
  resetbus(handle);
  // Only the low 7 bits are compared, so a family read with its top bit set still matches.
  return ((wanted ^ family) & 0x7F) == 0 ? 1 : 0;
}

int writepassword(const Password& password, int32_t handle, int32_t subkey) {
  resetbus(handle);
  SendAddress(handle, kWritePassword, PasswordAddress(subkey));
  std::array<Cell, kIdSize> id{};
  ReadCells(handle, kIdSize, id.data());
  SendCells(handle, id.data(), kIdSize);  // the current id, as the button asks
  SendCells(handle, id.data(), kIdSize);  // the new id: unchanged
  SendPassword(handle, password);
  resetbus(handle);
  // Always 1; nothing of the exchange is checked.
  return 1;
}

int writesubkey(const Password& password, int32_t handle, int32_t subkey, int32_t offset, int count,
                const Cell* cells) {
  // The read-back buffer holds one data area; a longer write cannot be verified.
  if (count > kSubkeyDataSize) return -1;
  // A negative count is treated as 0: nothing is sent or read, and the empty comparison gives 1.
  count = std::max(count, 0);
  const int32_t address = SubkeyAddress(subkey, offset);
  resetbus(handle);
  BeginSubkeyAccess(handle, kWriteSubkey, address, password);
  if (!SendCellsChecked(handle, cells, count)) {
    resetbus(handle);
    return -1;
  }
  // The read-back starts from a fresh reset, with the same address and password as the write.
  resetbus(handle);
  BeginSubkeyAccess(handle, kReadSubkey, address, password);
  std::array<Cell, kSubkeyDataSize> readBack{};
  const bool readOk = ReadCellsChecked(handle, count, readBack.data());
  resetbus(handle);
  if (!readOk) return -1;
  // 1 only when every written cell reads back equal.
  return std::equal(cells, cells + count, readBack.begin()) ? 1 : -1;
}

int readsubkey(const Password& password, int32_t handle, int32_t subkey, int32_t offset, int count,
               Cell* out) {
  resetbus(handle);
  BeginSubkeyAccess(handle, kReadSubkey, SubkeyAddress(subkey, offset), password);
  const bool readOk = ReadCellsChecked(handle, count, out);
  resetbus(handle);
  return readOk ? 1 : -1;
}

bool WriteDataSubkeyAndReadBack(const Password& password, int32_t handle, const Cell* cells, int count) {
  if (count > kSubkeyDataSize) return false;
  const int32_t address = SubkeyAddress(kDataSubkey, 0);
  // No reset here: the caller must have reset the bus before this call.
  BeginSubkeyAccess(handle, kWriteSubkey, address, password);
  SendCells(handle, cells, count);
  resetbus(handle);
  BeginSubkeyAccess(handle, kReadSubkey, address, password);
  std::array<Cell, kSubkeyDataSize> readBack{};
  ReadCells(handle, count, readBack.data());
  resetbus(handle);
  return std::equal(cells, cells + count, readBack.begin());
}

int preparecard(const CardSecrets& secrets, int32_t handle) {
  std::array<Cell, 9> marker{};
  std::copy(secrets.systemMarker.begin(), secrets.systemMarker.end(), marker.begin());
  // A trial write tells whether the marker password is already in place.
  if (writesubkey(secrets.markerPassword, handle, kTrialSubkey, kTrialOffset, static_cast<int>(marker.size()),
                  marker.data()) != 1) {
    // The trial write at subkey 3, offset 20 failed, so the marker password is put on the marker
    // subkey and the marker is written at offset 10.
    writepassword(secrets.markerPassword, handle, kMarkerSubkey);
    writesubkey(secrets.markerPassword, handle, kMarkerSubkey, kMarkerOffset, static_cast<int>(marker.size()),
                marker.data());
  }
  // 0 when the marker does not read back under the marker password; the card password is then not
  // written.
  if (!MarkerReadsBack(secrets, handle)) return 0;
  // Only a card carrying this installation's marker gets the card password on the data subkey.
  writepassword(secrets.cardPassword, handle, kDataSubkey);
  return 1;
}

}  // namespace vqtm::tmex
