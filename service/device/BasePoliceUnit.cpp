/*
 * Defines the process-wide police device pointer, empty until a run stores one.
 */
#include "service/device/BasePoliceUnit.h"

namespace vqtm::device {

TBasePolice* PoliceDevice = nullptr;

}  // namespace vqtm::device
