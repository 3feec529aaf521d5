// The adapter of a virtual card encoder: the button emulators of the state
// file, with the adapter faults the state file asks for (set-up failures,
// byte exchanges that fail after a number of good ones).
#pragma once

#include <memory>
#include <string>

#include "platform/tmex/BusBackend.h"

namespace vqtm::tmex {

// `location` is the state file; a relative path is taken from the folder of
// the installation settings. Waits for another session on the same encoder.
std::unique_ptr<BusBackend> OpenVirtualBackend(const std::string& location);

}  // namespace vqtm::tmex
