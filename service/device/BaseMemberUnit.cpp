/*
 * Defines the process-wide member-card device pointer, empty until a run stores one.
 */
#include "service/device/BaseMemberUnit.h"

namespace vqtm::device {

TBaseMember* MemberDevice = nullptr;

}  // namespace vqtm::device
