/*
 * Maps an interface mode to its listening port from the system options and to the line shown when
 * its server starts. An unknown mode gets no port and an empty line.
 */
#include "service/core/InterfaceModeUnit.h"

#include <limits>
#include <stdexcept>

namespace vqtm::core {

int32_t InterfaceMode = 0;

std::optional<int32_t> ModePort(int32_t mode, const settings::TSysOption& options) {
  switch (mode) {
    case kDoorlockMode:
      return options.DoorlockPortNo;
    case kPoliceMode:
      return options.PolicePortNo;
    case kMemberMode:
      return options.MemberPortNo;
    default:
      return std::nullopt;
  }
}

uint16_t ListeningPort(int32_t mode, const settings::TSysOption& options) {
  const int32_t port = ModePort(mode, options).value_or(0);
  // An unknown mode falls back to 0. A configured value of 8080 passes and is narrowed unchanged,
  // while -1 or 70000 throws.
  if (port < 0 || port > std::numeric_limits<uint16_t>::max()) {
    throw std::out_of_range("Invalid port " + std::to_string(port));
  }
  return static_cast<uint16_t>(port);
}

std::string ServerStartLine(int32_t mode) {
  switch (mode) {
    case kDoorlockMode:
      return "门锁接口监听服务器已经启动...";
    case kPoliceMode:
      return "公安接口监听服务器已经启动...";
    case kMemberMode:
      return "会员卡接口监听服务器已经启动...";
    default:
      return {};
  }
}

}  // namespace vqtm::core
