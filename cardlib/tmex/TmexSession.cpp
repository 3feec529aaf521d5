/*
 * Owns one driver session from start to end. Close or the destructor, whichever comes first,
 * closes the port and ends the session.
 */
#include "cardlib/tmex/TmexSession.h"

#include "platform/tmex/tmex.h"

namespace vqtm::tmex {

namespace {
constexpr int16_t kPortType = 1;
}

TmexSession::TmexSession(int32_t portNo)
    : handle_(TMExtendedStartSession(static_cast<int16_t>(portNo & 0xFFFF), kPortType, nullptr)) {}

TmexSession::~TmexSession() { Close(); }

bool TmexSession::SetUp() { return TMSetup(handle_) == 1; }

bool TmexSession::SetUpWithRetries() {
  bool ready = false;
  TMSetup(handle_);  // the first answer may predate the adapter's power-up
  // With kRetryCount at 3, that is one ignored call plus at most two counted ones.
  for (int call = 1; call < kRetryCount && !ready; ++call) ready = TMSetup(handle_) == 1;
  return ready;
}

void TmexSession::Close() {
  if (!IsOpen() || closed_) return;
  closed_ = true;
  TMClose(handle_);
  TMEndSession(handle_);
}

}  // namespace vqtm::tmex
