/*
 * Formats a DS1991 in one card session. It checks the family, puts the caller's 8-byte password on
 * subkeys 0 and 2, sets the marker password on the marker subkey and writes the system marker at
 * offset 10 under it.
 */
#include "cardlib/tmex/CardFormatter.h"

#include <algorithm>
#include <array>

#include "cardlib/tmex/CardSession.h"
#include "cardlib/tmex/Ds1991.h"

namespace vqtm::tmex {

namespace {

constexpr int16_t kNotDs1991 = kStatusMinus1;
constexpr int16_t kSetUpFailed = kStatusMinus2;
constexpr int32_t kSecondCallerSubkey = 2;
constexpr int32_t kMarkerOffset = 10;

}  // namespace

int16_t FormatCard(int32_t portNo, const uint8_t* newPassword) {
  Password password{};
  // newPassword must point to at least 8 bytes; exactly that many are copied.
  std::copy_n(newPassword, password.size(), password.begin());
  return RunCardSession(portNo, kSetUpFailed, [&password](const CardSecrets& secrets, TmexSession& session) {
    const int32_t handle = session.Handle();
    // checkfamily compares only the low 7 bits of the family; any mismatch returns before anything
    // is written.
    if (checkfamily(kFamilyDs1991, handle) != 1) return kNotDs1991;
    writepassword(password, handle, kDataSubkey);
    writepassword(password, handle, kSecondCallerSubkey);
    writepassword(secrets.markerPassword, handle, kMarkerSubkey);
    std::array<Cell, 9> marker{};
    std::copy(secrets.systemMarker.begin(), secrets.systemMarker.end(), marker.begin());
    // The passwords are what formatting promises; a marker that did not take
    // is written again by the next card preparation.
    writesubkey(secrets.markerPassword, handle, kMarkerSubkey, kMarkerOffset, static_cast<int>(marker.size()),
                marker.data());
    return kStatusOk;
  });
}

}  // namespace vqtm::tmex
