// The driver calls' side of TmexTrace.h: each call hands in its entry.
#pragma once

#include "platform/tmex/TmexTrace.h"

namespace vqtm::tmex {

// Keeps `entry` when a trace is running; otherwise does nothing.
void RecordCall(const TraceEntry& entry);

}  // namespace vqtm::tmex
