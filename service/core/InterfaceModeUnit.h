// The interface mode of the run and what the TCP server takes from it: the
// listening port and the line the main window shows when the server starts.
//
// The program entry fixes door-lock mode; the police and member-card modes
// have their ports, lines and handlers, but nothing in the service selects
// them. The mode is written on the main thread before the server starts and
// only read while it runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "service/settings/SysOptionUnit.h"

namespace vqtm::core {

inline constexpr int32_t kDoorlockMode = 1;
inline constexpr int32_t kPoliceMode = 2;
inline constexpr int32_t kMemberMode = 3;

// 0 until the run sets it; 1 door lock, 2 police, 3 member card.
extern int32_t InterfaceMode;

// The mode's TCP port from the system options; nothing for an unknown mode.
std::optional<int32_t> ModePort(int32_t mode, const settings::TSysOption& options);

// The port the mode's server listens on: the mode's port, 0 (any free port)
// for an unknown mode. Throws std::out_of_range for a number that is no TCP
// port.
uint16_t ListeningPort(int32_t mode, const settings::TSysOption& options);

// The line the main window shows when the server of the mode starts; empty
// for an unknown mode.
std::string ServerStartLine(int32_t mode);

// The line shown when the server has stopped, in every mode.
inline constexpr const char* kServerStopLine = "接口监听服务器已经停止。";

}  // namespace vqtm::core
