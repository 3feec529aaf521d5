#include "cardlib/tmex/SubkeyDataWriter.h"

#include <array>

#include "cardlib/Crc8.h"
#include "cardlib/HexRule.h"
#include "cardlib/tmex/CardSession.h"
#include "cardlib/tmex/Ds1991.h"

namespace vqtm::tmex {

namespace {

constexpr int16_t kNotDs1991 = kStatusMinus1;
constexpr int16_t kWriteFailed = kStatusMinus3;
// No session, a set-up that never got ready, or a call refused before any bus
// traffic (a length the data area cannot hold, no subkey password).
constexpr int16_t kNothingSent = kStatusNoSession;

using DataArea = std::array<Cell, kSubkeyDataSize>;

// Arguments count by their low 16 bits, read as a signed value.
int32_t Low16Signed(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF)); }

// dataLen - 1 bytes by the hex rule, then their CRC-8 (0 for no bytes).
DataArea SealedData(const char* hexData, int dataLen) {
  DataArea data{};
  const int count = dataLen - 1;
  cardlib::PackHexPairs(hexData, count, data.data());
  data[count] = cardlib::crc8(data.data(), count);
  return data;
}

bool FindDs1991(int32_t handle) {
  for (int attempt = 0; attempt < kRetryCount; ++attempt) {
    if (checkfamily(kFamilyDs1991, handle) == 1) return true;
  }
  return false;
}

}  // namespace

int16_t WriteSubkeyData(int32_t portNo, int32_t subkeyNo, const char* hexData, int32_t dataLen) {
  const int32_t subkey = Low16Signed(subkeyNo);
  const int32_t length = Low16Signed(dataLen);
  // The data area, and so the bytes with their CRC, hold 48 bytes at most.
  if (length < 1 || length > kSubkeyDataSize) return kNothingSent;
  const DataArea data = SealedData(hexData, length);
  const auto password = LoadSubkeyPassword();
  if (!password) return kNothingSent;

  TmexSession session(portNo);
  if (!session.IsOpen() || !session.SetUpWithRetries()) return kNothingSent;
  const int32_t handle = session.Handle();
  if (!FindDs1991(handle)) return kNotDs1991;
  writepassword(*password, handle, subkey);
  const int written = writesubkey(*password, handle, subkey, 0, length, data.data());
  session.Close();
  return written == 1 ? kStatusOk : kWriteFailed;
}

}  // namespace vqtm::tmex
