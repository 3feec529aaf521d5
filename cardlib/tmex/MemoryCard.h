// The memory commands of the DS1994 (clock card) and DS1996 (record card), as
// the card library uses them: writes through the 32-byte scratchpad, one page
// at a time, and Read Memory. Memory addresses are 16 bits, sent low byte
// (TA1) first.
//
// Resets here are single TMTouchReset calls whose answer is not looked at:
// these buttons were always driven that way, and their sequences carry on
// whatever the bus says.
#pragma once

#include <cstdint>

#include "cardlib/CardCells.h"
#include "cardlib/tmex/CardSession.h"
#include "cardlib/tmex/Ds1991.h"

namespace vqtm::tmex {

inline constexpr int kScratchpadSize = 32;

// Statuses of the memory card exports.
inline constexpr int16_t kMemoryCardWrongFamily = kStatusMinus1;
inline constexpr int16_t kMemoryCardSetUpFailed = kStatusMinus2;

// Runs `work(session)` on an open, set-up session with a button of `family`
// (low 7 bits compared) on the bus. No session answers kStatusNoSession, a
// failed set-up kMemoryCardSetUpFailed, another button or none
// kMemoryCardWrongFamily. The session is closed on every way out.
template <typename Work>
int16_t RunMemoryCardSession(int32_t portNo, int16_t family, Work work) {
  TmexSession session(portNo);
  if (!session.IsOpen()) return kStatusNoSession;
  if (!session.SetUp()) return kMemoryCardSetUpFailed;
  if (checkfamily(family, session.Handle()) != 1) return kMemoryCardWrongFamily;
  return work(session);
}

// Writes `count` bytes (at most 32, within one page) to `address`: Write
// Scratchpad, Read Scratchpad for the target and ending status, Copy
// Scratchpad with those three sent back as read, and a closing reset. Neither
// the scratchpad nor the copy is verified. With `resetFirst` false the
// transfer begins at Skip ROM, a reset just sent serving.
void ScratchpadTransfer(int32_t handle, int32_t address, const uint8_t* bytes, int count, bool resetFirst = true);

// Skip ROM, Read Memory and the start address; the caller then reads as many
// bytes as it wants, the address advancing by one per byte.
void BeginReadMemory(int32_t handle, int32_t address);

// Writes `count` bytes from `address` (the start of a page) in scratchpad
// transfers of a page each, then reads them all back in one Read Memory:
// 1 when every byte read equals the byte written, else 0. A driver error
// never matches. A count of 0 or less writes nothing and answers 1.
int writememblock(int32_t handle, int32_t address, int count, const uint8_t* bytes);

}  // namespace vqtm::tmex
