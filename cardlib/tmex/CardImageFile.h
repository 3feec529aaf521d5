// The card image file "zrtmcard.dat": a card read hands the card's contents to
// its caller through this file in the current directory. It is replaced as a
// whole, so a reader never meets half an image and a failed read leaves the
// previous image as it was. Where the directory takes no new file but the
// image file may be written, it is written in place, as callers that only
// gave that file write access expect.
#pragma once

#include <vector>

#include "cardlib/CardCells.h"

namespace vqtm::tmex {

inline constexpr char kCardImageFileName[] = "zrtmcard.dat";

// Writes the low 8 bits of each cell as the new image. False, with the old file
// left untouched, when neither the directory nor the file can be written.
bool WriteCardImage(const std::vector<cardlib::Cell>& cells);

}  // namespace vqtm::tmex
