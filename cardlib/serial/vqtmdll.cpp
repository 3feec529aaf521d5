/*
 * Implements the serial-port exports. Each call opens one COM port through StartCall, which also
 * loads the card password and checks that the adapter echoes a reset. The call then confirms a
 * DS1991 and either writes a record after the password and subkey preamble or reads the data
 * subkey into "tmdata.dat". The SerialBus lives in a local optional, so the port stays open only
 * for the length of one export call. The four status constants below are returned directly as the
 * export's answer.
 */
#include "cardlib/serial/vqtmdll.h"

#include <optional>
#include <string>

#include "cardlib/CardCells.h"
#include "cardlib/serial/SerialBus.h"
#include "cardlib/serial/SerialCardPassword.h"
#include "cardlib/serial/SerialRecords.h"
#include "platform/files/FileAccess.h"

namespace vqtm::serialcard {
namespace {

constexpr int32_t kDone = 1;
constexpr int32_t kNoAdapter = -1;
constexpr int32_t kNotDs1991 = -2;
constexpr int32_t kNoRecord = -3;

constexpr char kImageFileName[] = "tmdata.dat";

// COM1..COM4; there is no other port.
std::optional<std::string> PortName(int32_t portNo) {
  // Port 0 or 5 gives nothing, and StartCall then answers kNoAdapter; port 3 gives "COM3".
  if (portNo < 1 || portNo > 4) return std::nullopt;
  return "COM" + std::to_string(portNo);
}

// A call's opening: the port name, the card password and an adapter that
// echoes the first reset. Without all three nothing is sent to the button.
struct CallStart {
  int32_t status = kNoAdapter;
  CardPassword password{};
};

// The steps run in order and stop at the first failure. The bus is emplaced only once both the
// port name and the password exist, so an early failure leaves the caller's optional empty. All
// three failures answer kNoAdapter.
CallStart StartCall(int32_t portNo, std::optional<SerialBus>& bus) {
  CallStart start;
  auto name = PortName(portNo);
  if (!name) return start;
  auto password = LoadCardPassword();
  if (!password) return start;
  bus.emplace(*name);
  // A zero answer from the echo check ends the call with the status still kNoAdapter and the
  // password left unset.
  if (bus->owresetcheck() == 0) return start;
  start.password = *password;
  start.status = kDone;
  return start;
}

bool IsDs1991(SerialBus& bus) { return bus.ReadFamily() == kFamilyDs1991; }

// Write Password, then Write SubKey up to the password: what every write
// sends before its record bytes.
void PrepareDataSubkeyWrite(SerialBus& bus, const CardPassword& password) {
  bus.WritePassword(password);
  bus.BeginWriteSubKey(password);
}

bool WriteImageFile(const SubkeyData& data, int count) {
  std::string bytes;
  // Only the low byte of each of the first count cells is written; count is kGuestRecordBytes or
  // kSettingRecordBytes.
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>(cardlib::LowByte(data[i])));
  return files::WriteWholeFileOrInPlace(kImageFileName, bytes);
}

}  // namespace
}  // namespace vqtm::serialcard

using namespace vqtm::serialcard;

extern "C" VQTMDLL_API int32_t writekr(int32_t portNo, int32_t cardType, const char* cardRoomNo,
                                       int32_t cardIdHigh, int32_t cardIdLow, const char* startTime,
                                       const char* endTime) {
  std::optional<SerialBus> bus;
  CallStart start = StartCall(portNo, bus);
  if (start.status != kDone) return start.status;
  SerialGuestRecord record =
      BuildGuestRecord(cardType, cardRoomNo, cardIdHigh, cardIdLow, startTime, endTime);
  if (!IsDs1991(*bus)) return kNotDs1991;
  PrepareDataSubkeyWrite(*bus, start.password);
  // The password and subkey preamble has already gone out, so a card type above the guest range
  // still ends with a reset and kNoRecord, with no record bytes sent.
  if (cardType > kHighestGuestCardType) {
    bus->owreset();
    return kNoRecord;
  }
  bus->SendCells(record.data(), kGuestRecordBytes);
  bus->owreset();
  return kDone;
}

extern "C" VQTMDLL_API int32_t writeset(int32_t portNo, const char* cardRoomNo, int32_t cardIdHigh,
                                        int32_t cardIdLow) {
  std::optional<SerialBus> bus;
  CallStart start = StartCall(portNo, bus);
  if (start.status != kDone) return start.status;
  SerialSettingRecord record = BuildSettingRecord(cardRoomNo, cardIdHigh, cardIdLow);
  if (!IsDs1991(*bus)) return kNotDs1991;
  PrepareDataSubkeyWrite(*bus, start.password);
  bus->SendCells(record.data(), kSettingRecordBytes);
  bus->owreset();
  return kDone;
}

extern "C" VQTMDLL_API int32_t readtm(int32_t portNo) {
  std::optional<SerialBus> bus;
  CallStart start = StartCall(portNo, bus);
  if (start.status != kDone) return start.status;
  if (!IsDs1991(*bus)) return kNotDs1991;
  SubkeyData data = bus->ReadSubKey(start.password);
  // Resetting the optional destroys the bus before the file write, so a slow or failing write does
  // not keep the port.
  bus.reset();  // the port is free before the file is written
  // Unknown falls out of the switch to kNoRecord, as does a file that cannot be written.
  switch (ClassifyRecord(data)) {
    case RecordKind::Guest:
      return WriteImageFile(data, kGuestRecordBytes) ? kDone : kNoRecord;
    case RecordKind::Setting:
      return WriteImageFile(data, kSettingRecordBytes) ? kDone : kNoRecord;
    case RecordKind::Unknown:
      break;
  }
  return kNoRecord;
}
