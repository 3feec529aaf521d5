// A record of the driver calls this process makes, for tests that check the
// command sequences of the card library: every call of tmex.h from any
// thread, in order, with its argument and its answer.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/tmex/tmex.h"

namespace vqtm::tmex {

enum class TraceCall { StartSession, Setup, TouchReset, TouchByte, Close, EndSession };

struct TraceEntry {
  TraceCall call = TraceCall::StartSession;
  // The session handle the call was made on (for StartSession: the handle it
  // answered).
  int32_t handle = 0;
  // StartSession: the port number; TouchByte: the value as passed (only its
  // low 8 bits reach the bus); 0 for the others.
  int32_t argument = 0;
  int32_t answer = 0;
  bool operator==(const TraceEntry&) const = default;
};

// Starts a new record, dropping anything recorded before.
VQTM_TMEX_API void StartTrace();
// Ends recording and hands over what was recorded since StartTrace.
VQTM_TMEX_API std::vector<TraceEntry> StopTrace();

inline const char* TraceCallName(TraceCall call) {
  switch (call) {
    case TraceCall::StartSession: return "TMExtendedStartSession";
    case TraceCall::Setup: return "TMSetup";
    case TraceCall::TouchReset: return "TMTouchReset";
    case TraceCall::TouchByte: return "TMTouchByte";
    case TraceCall::Close: return "TMClose";
    case TraceCall::EndSession: return "TMEndSession";
  }
  return "?";
}

}  // namespace vqtm::tmex
