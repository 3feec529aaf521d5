/*
 * Maps a COM port name to a device path, from the installation settings or by its number.
 */
#include "platform/serial/ComPortMap.h"

#include "platform/install/InstallSettings.h"

namespace vqtm::serial {

std::optional<std::filesystem::path> DeviceForPort(const std::string& portName) {
  // The size check admits only one digit, so COM10 and higher have no device.
  if (portName.size() != 4 || portName.compare(0, 3, "COM") != 0) return std::nullopt;
  const char digit = portName[3];
  if (digit < '1' || digit > '9') return std::nullopt;
  auto mapped = install::Value("Ports", portName);
  if (mapped && !mapped->empty()) return install::ResolvePath(*mapped);
  return std::filesystem::path("/dev/ttyS" + std::to_string(digit - '1'));
}

}  // namespace vqtm::serial
