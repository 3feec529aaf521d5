// tmcard: puts a blank button on a virtual card encoder port, takes it off,
// or shows what is on it. The port map is the [Ports] section of the same
// installation settings the card libraries read.
//
//   tmcard [--port N] put ds1991|ds1994|ds1996
//   tmcard [--port N] remove
//   tmcard [--port N] show
//   tmcard --help                (or -h: the usage alone, on standard output)
//
// `show` prints the family, the ROM number, the DS1991 subkey ids and data
// or the DS1994/DS1996 memory, all in hex; passwords are never shown.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vqtm::tmcard {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Runs one command line (without the program name).
int RunTmCard(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vqtm::tmcard
