/*
 * Gives the base door-lock device its do-nothing defaults: every call with an answer returns
 * false, the others do nothing, and the process-wide device pointer starts empty.
 */
#include "service/device/BaseDoorlockUnit.h"

namespace vqtm::device {

TBaseDoorlock* DoorlockDevice = nullptr;

void TBaseDoorlock::ShowOptions() {}

bool TBaseDoorlock::OpenPort() { return false; }

void TBaseDoorlock::Beep() {}

bool TBaseDoorlock::ClosePort() { return false; }

// The default write leaves CardNo untouched.
bool TBaseDoorlock::WriteCard(const std::string&, const std::string&, const std::string&, const std::string&,
                              const std::string&, TDateTime, TDateTime, TDateTime, TDateTime, bool, int64_t&) {
  return false;
}

bool TBaseDoorlock::ReadCard(int64_t&) { return false; }

bool TBaseDoorlock::EraseCard() { return false; }

}  // namespace vqtm::device
