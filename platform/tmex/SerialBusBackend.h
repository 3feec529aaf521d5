// The adapter of a passive serial 1-Wire adapter ("serial:<device>"): the
// port's transmit and receive lines tied to the bus, a reset pulse and every
// bit slot made of one UART byte and its echo.
#pragma once

#include <memory>
#include <string>

#include "platform/tmex/BusBackend.h"

namespace vqtm::tmex {

// `location` is the serial device; a relative path is taken from the folder
// of the installation settings. Nothing when the device cannot be opened for
// this session alone.
std::unique_ptr<BusBackend> OpenSerialBackend(const std::string& location);

}  // namespace vqtm::tmex
