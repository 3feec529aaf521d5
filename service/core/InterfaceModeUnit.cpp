#include "service/core/InterfaceModeUnit.h"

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
