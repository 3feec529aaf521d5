// The status codes of the card exports and the opening that every card export
// shares: read the card secrets, start the driver session, set up the adapter.
// The session is closed on every way out, whatever the export's work answers.
#pragma once

#include <cstdint>

#include "cardlib/tmex/CardSecrets.h"
#include "cardlib/tmex/TmexSession.h"

namespace vqtm::tmex {

// One value per failure kind; each export's table says which of them it uses
// and for what (the same kind does not always get the same code).
inline constexpr int16_t kStatusOk = 1;
inline constexpr int16_t kStatusMinus1 = -1;
inline constexpr int16_t kStatusMinus2 = -2;
inline constexpr int16_t kStatusMinus3 = -3;
inline constexpr int16_t kStatusNoSession = -4;
inline constexpr int16_t kStatusPreparationFailed = -8;

// Runs `work(secrets, session)` on an open, set-up session. Missing or
// malformed secrets and a refused session answer kStatusNoSession before any
// bus traffic; a failed set-up answers `setUpFailure`.
template <typename Work>
int16_t RunCardSession(int32_t portNo, int16_t setUpFailure, Work work) {
  const auto secrets = LoadCardSecrets();
  if (!secrets) return kStatusNoSession;
  TmexSession session(portNo);
  if (!session.IsOpen()) return kStatusNoSession;
  if (!session.SetUp()) return setUpFailure;
  return work(*secrets, session);
}

}  // namespace vqtm::tmex
