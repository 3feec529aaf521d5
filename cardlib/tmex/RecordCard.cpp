/*
 * Reads a DS1996 record card into the card image file, or overwrites its first 64 bytes with the
 * empty pattern. Both run inside RunMemoryCardSession, which checks the family first. The image is
 * written only after that call has returned, when the session has already ended.
 */
#include "cardlib/tmex/RecordCard.h"

#include <array>
#include <numeric>
#include <vector>

#include "cardlib/tmex/CardImageFile.h"
#include "cardlib/tmex/MemoryCard.h"
#include "platform/tmex/tmex.h"

namespace vqtm::tmex {

namespace {

constexpr int kHeaderSize = 8;
constexpr int kEntryCountOffset = 7;
// The dump always holds this many entries, whatever the card's count says.
constexpr int kDumpedEntries = 200;
constexpr int kEntrySize = 8;
constexpr int kDumpSize = kHeaderSize + kDumpedEntries * kEntrySize;  // 1608 bytes

constexpr int kEmptyPatternSize = 64;

// The image could not be written; the card was read and the session ended.
constexpr int16_t kImageNotWritten = kStatusNoSession;
// This shares -1 with the wrong-family status, so a caller cannot tell the two apart.
constexpr int16_t kPatternDiffers = kMemoryCardWrongFamily;

std::array<uint8_t, kEmptyPatternSize> EmptyPattern() {
  std::array<uint8_t, kEmptyPatternSize> pattern{};
  std::iota(pattern.begin(), pattern.end(), uint8_t{0});
  return pattern;
}

}  // namespace

int16_t ReadRecordCard(int32_t portNo) {
  std::vector<Cell> dump(kDumpSize);
  const int16_t status = RunMemoryCardSession(portNo, kFamilyDs1996, [&dump](TmexSession& session) {
    const int32_t handle = session.Handle();
    TMTouchReset(handle);
    BeginReadMemory(handle, 0);
    ReadCells(handle, kHeaderSize, dump.data());
    // Byte 7 is set before the rest is read, so the image always claims 200 entries, the number
    // dumped, whatever count the card keeps.
    dump[kEntryCountOffset] = kDumpedEntries;
    // Read Memory carries on from address 8: 200 entries of 8 bytes, 1600 bytes in all.
    ReadCells(handle, kDumpSize - kHeaderSize, dump.data() + kHeaderSize);
    TMTouchReset(handle);
    return kStatusOk;
  });
  if (status != kStatusOk) return status;
  return WriteCardImage(dump) ? kStatusOk : kImageNotWritten;
}

int16_t EmptyRecordCard(int32_t portNo) {
  const auto pattern = EmptyPattern();
  return RunMemoryCardSession(portNo, kFamilyDs1996, [&pattern](TmexSession& session) {
    const int written = writememblock(session.Handle(), 0, static_cast<int>(pattern.size()), pattern.data());
    session.Close();
    return written == 1 ? kStatusOk : kPatternDiffers;
  });
}

}  // namespace vqtm::tmex
