// Which device a Windows port name stands for. The installation settings map
// names in [Ports] (COM3=/dev/ttyUSB0); a name without an entry takes the
// first serial ports in order, COMn = /dev/ttyS(n-1).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vqtm::serial {

// The device of "COM1".."COM9", or nothing for any other name.
std::optional<std::filesystem::path> DeviceForPort(const std::string& portName);

}  // namespace vqtm::serial
