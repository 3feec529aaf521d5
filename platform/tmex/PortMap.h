// The [Ports] section of the installation settings as the driver reads it:
// "TMEX<n>=<kind>:<location>" per driver port number.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vqtm::tmex {

// "TMEX<n>".
std::string PortKey(int port);

// The entry of a port, or nothing when the port is not configured.
std::optional<std::string> PortEntry(int port);

// The state file of a port configured as a virtual encoder, resolved against
// the folder of the installation settings; nothing for any other port.
std::optional<std::filesystem::path> VirtualEncoderFile(int port);

inline constexpr const char* kVirtualPrefix = "virtual:";

}  // namespace vqtm::tmex
