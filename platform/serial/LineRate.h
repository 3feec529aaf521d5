// Line rates of a terminal device, including rates that have no Bxxx constant
// (the 1-Wire reset pulse runs at 10473 baud).
//
// Kept apart from the <termios.h> code: the kernel's termios2 structure comes
// from <asm/termbits.h>, which cannot share a translation unit with libc's
// <termios.h>.
#pragma once

#include <cstdint>
#include <optional>

namespace vqtm::serial {

// Sets the input and output rate of the terminal `fd` to `rate` baud.
bool SetLineRate(int fd, uint32_t rate);

// The output rate of the terminal `fd`. On a pseudo-terminal master this is
// the rate its slave was given.
std::optional<uint32_t> GetLineRate(int fd);

}  // namespace vqtm::serial
