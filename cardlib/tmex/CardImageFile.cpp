/*
 * Turns cells into bytes, keeping each one's low 8 bits, and hands them to the file helper that
 * replaces or rewrites the image file.
 */
#include "cardlib/tmex/CardImageFile.h"

#include <string>

#include "platform/files/FileAccess.h"

namespace vqtm::tmex {

bool WriteCardImage(const std::vector<cardlib::Cell>& cells) {
  std::string bytes;
  bytes.reserve(cells.size());
  for (cardlib::Cell cell : cells) bytes.push_back(static_cast<char>(cardlib::LowByte(cell)));
  return files::WriteWholeFileOrInPlace(kCardImageFileName, bytes);
}

}  // namespace vqtm::tmex
