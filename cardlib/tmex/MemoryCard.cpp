#include "cardlib/tmex/MemoryCard.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/tmex/tmex.h"

namespace vqtm::tmex {

namespace {

constexpr int16_t kWriteScratchpad = 0x0F;
constexpr int16_t kReadScratchpad = 0xAA;
constexpr int16_t kCopyScratchpad = 0x55;
constexpr int16_t kReadMemory = 0xF0;

void Reset(int32_t handle) { TMTouchReset(handle); }

void SendCommand(int32_t handle, int16_t command, int32_t address) {
  TouchByte(handle, kSkipRom);
  TouchByte(handle, command);
  TouchByte(handle, address & 0xFF);
  TouchByte(handle, (address >> 8) & 0xFF);
}

// The sizes of the transfers a block is split into: whole pages, and the
// rest of a block longer than a page; a block shorter than a page goes whole.
std::vector<int> TransferSizes(int count) {
  if (count < kScratchpadSize) return {count};
  std::vector<int> sizes(static_cast<std::size_t>(count / kScratchpadSize), kScratchpadSize);
  if (count % kScratchpadSize != 0) sizes.push_back(count % kScratchpadSize);
  return sizes;
}

}  // namespace

void ScratchpadTransfer(int32_t handle, int32_t address, const uint8_t* bytes, int count, bool resetFirst) {
  if (resetFirst) Reset(handle);
  SendCommand(handle, kWriteScratchpad, address);
  for (int i = 0; i < count; ++i) TouchByte(handle, bytes[i]);

  Reset(handle);
  TouchByte(handle, kSkipRom);
  TouchByte(handle, kReadScratchpad);
  // Target address and ending status as the button holds them; the copy
  // is authorised only by sending exactly these back.
  std::array<Cell, 3> authorisation{};
  ReadCells(handle, static_cast<int>(authorisation.size()), authorisation.data());
  for (int i = 0; i < count; ++i) ReadByte(handle);

  Reset(handle);
  TouchByte(handle, kSkipRom);
  TouchByte(handle, kCopyScratchpad);
  SendCells(handle, authorisation.data(), static_cast<int>(authorisation.size()));
  Reset(handle);
}

void BeginReadMemory(int32_t handle, int32_t address) { SendCommand(handle, kReadMemory, address); }

int writememblock(int32_t handle, int32_t address, int count, const uint8_t* bytes) {
  if (count <= 0) return 1;
  int32_t at = address;
  for (int size : TransferSizes(count)) {
    ScratchpadTransfer(handle, at, bytes + (at - address), size);
    at += size;
  }
  // No reset in front: the last transfer has just ended with one.
  BeginReadMemory(handle, address);
  std::vector<Cell> readBack(static_cast<std::size_t>(count));
  ReadCells(handle, count, readBack.data());
  Reset(handle);
  return std::equal(bytes, bytes + count, readBack.begin(),
                    [](uint8_t written, Cell read) { return read == static_cast<Cell>(written); })
             ? 1
             : 0;
}

}  // namespace vqtm::tmex
