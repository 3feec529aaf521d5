#include "cardlib/tmex/CardReader.h"

#include <array>
#include <vector>

#include "cardlib/GuestCardRecord.h"
#include "cardlib/SettingCardRecord.h"
#include "cardlib/tmex/CardImageFile.h"
#include "cardlib/tmex/CardSession.h"
#include "cardlib/tmex/Ds1991.h"

namespace vqtm::tmex {

namespace {

// Statuses shared by the three exports; each uses the ones its table lists.
constexpr int16_t kDone = kStatusOk;
constexpr int16_t kSetUpFailed = kStatusMinus1;
constexpr int16_t kNotDs1991 = kStatusMinus2;
// No record of this system, an unreadable card, an unknown family, or an
// image that could not be written.
constexpr int16_t kUnreadable = kStatusMinus3;

constexpr int kSettingWordBytesRead = 3;
constexpr int kDumpSize = 51;

using cardlib::Cell;
using DataArea = std::array<Cell, kSubkeyDataSize>;
using SettingWordBytes = std::array<Cell, kSettingWordBytesRead>;

int16_t WriteImage(const std::vector<Cell>& image) { return WriteCardImage(image) ? kDone : kUnreadable; }

// The image of a DS1991 of this system, or nothing when it holds no record.
std::vector<Cell> Ds1991Image(const DataArea& data, const SettingWordBytes& settingWord) {
  std::vector<Cell> image = {kFamilyDs1991};
  if (cardlib::IsGuestCardRecord(data.data())) {
    image.insert(image.end(), data.begin(), data.begin() + cardlib::kGuestCardRecordSize);
  } else if (cardlib::IsSettingCardRecord(data.data())) {
    image.insert(image.end(), data.begin(), data.begin() + cardlib::kSettingCardRecordSize);
    image.insert(image.end(), settingWord.begin(), settingWord.begin() + 2);
  } else {
    image.clear();
  }
  return image;
}

// A DS1991 is on the bus: its data subkey under the card password, then the
// setting word of subkey 1; the session ends before the image is written.
int16_t ReadDs1991(const CardSecrets& secrets, TmexSession& session) {
  const int32_t handle = session.Handle();
  DataArea data{};
  if (readsubkey(secrets.cardPassword, handle, kDataSubkey, 0, kSubkeyDataSize, data.data()) != 1) {
    return kUnreadable;
  }
  SettingWordBytes settingWord{};
  const int wordRead =
      readsubkey(secrets.markerPassword, handle, kMarkerSubkey, 0, kSettingWordBytesRead, settingWord.data());
  session.Close();
  if (wordRead != 1) return kUnreadable;

  const std::vector<Cell> image = Ds1991Image(data, settingWord);
  return image.empty() ? kUnreadable : WriteImage(image);
}

}  // namespace

int16_t ReadCard(int32_t portNo) {
  return RunCardSession(portNo, kSetUpFailed, [](const CardSecrets& secrets, TmexSession& session) {
    const int16_t family = readfamily(session.Handle());
    if (family == kEmptyBus) return kSetUpFailed;
    if (family == kFamilyDs1994 || family == kFamilyDs1996) {
      session.Close();
      return WriteImage({family});
    }
    if (family != kFamilyDs1991) return kUnreadable;
    return ReadDs1991(secrets, session);
  });
}

int16_t DumpDataSubkey(int32_t portNo) {
  return RunCardSession(portNo, kSetUpFailed, [](const CardSecrets& secrets, TmexSession& session) {
    const int32_t handle = session.Handle();
    if (checkfamily(kFamilyDs1991, handle) != 1) return kNotDs1991;
    resetbus(handle);
    // Three reads past the 48-byte data area: the dump shows what the bus gives.
    BeginSubkeyAccess(handle, kReadSubkey, SubkeyAddress(kDataSubkey, 0), secrets.cardPassword);
    std::vector<Cell> dump(kDumpSize);
    ReadCells(handle, kDumpSize, dump.data());
    resetbus(handle);
    session.Close();
    return WriteImage(dump);
  });
}

int16_t CheckPort(int32_t portNo) {
  TmexSession session(portNo);
  if (!session.IsOpen()) return kStatusNoSession;
  const bool ready = session.SetUpWithRetries();
  session.Close();
  return ready ? kDone : kSetUpFailed;
}

}  // namespace vqtm::tmex
