// The door-lock request handler: one per connection in door-lock mode.
//
// A request is an XML document whose root element carries the operation in its
// attribute `type` (IssueCard, ReadCard or EraseCard) and, for IssueCard, the
// card's values as the texts of its child elements, taken by position. The
// handler logs the request, runs the operation through the door-lock device,
// keeps the room's last check-in time and the issue record in the service's own
// database, and answers with a `DoorResponse` document. A request that cannot
// be parsed or lacks a value throws, which makes the server close the
// connection without a reply.
#pragma once

#include <cstdint>
#include <pugixml.hpp>
#include <string>

#include "platform/text/DateTime.h"
#include "service/device/BaseDoorlockUnit.h"
#include "service/server/InfoMemo.h"
#include "service/server/MessageHandler.h"
#include "service/settings/SysOptionUnit.h"
#include "service/storage/DoorlockRecordManagerUnit.h"
#include "service/storage/LogFileUnit.h"

namespace vqtm::server {

namespace DoorlockMessageHandlerUnit {

// The reply record of one request.
class TResponse {
 public:
  std::string RequestID;  // never set: the reply's element stays empty
  std::string ResultCode;
  std::string ResultMessage;
  int64_t CardNo = 0;

  // "<DoorResponse>...</DoorResponse>" with no declaration, no line break and
  // no escaping: the fields hold fixed texts and digits only.
  std::string ToXml() const;
};

}  // namespace DoorlockMessageHandlerUnit

// The process-wide objects a request reaches; the server's owner hands in the
// ones it created, tests their own.
struct TDoorlockServices {
  storage::TLogFile& Log;
  const settings::TSysOption& SysOption;
  storage::TDoorlockRecordManager& RecordManager;
  device::TBaseDoorlock* Device;  // may be empty: every card operation then fails
};

// One card write as its callers (requests, the test window) see it: the
// card's times, and what the service's own database keeps of it.
struct TCardIssue {
  std::string RegisterId;
  std::string RoomKey;
  std::string GuestName;
  text::TDateTime StartTime = 0;  // settled by SettleLastCheckInTime
  text::TDateTime CheckInTime = 0;
  text::TDateTime CheckOutTime = 0;  // also the card's end time
  bool IsCopy = false;
};

// Settles the card's start time, issue.StartTime: the check-in time, unless
// the service keeps the rooms' check-in times itself; then a new card starts
// now and a copy when the room's current card started (now, with the room
// added, for a room never seen). "Now" is moved back by DelayMinutes.
// A start, check-in or check-out time outside the years 1 to 9999 can be held
// neither by the card nor by "Client.db": it throws text::EConvertError, as a
// time text that cannot be read does, before anything is stored.
void SettleLastCheckInTime(const settings::TSysOption& options, storage::TDoorlockRecordManager& records,
                           TCardIssue& issue);

// What the service's own database keeps of a card write: the room's new
// check-in time after a good write of a new card, and the issue record, each
// as the options say.
void KeepCardIssue(const settings::TSysOption& options, storage::TDoorlockRecordManager& records,
                   const TCardIssue& issue, bool written, int64_t cardNo);

class TDoorlockMessageHandler final : public TMessageHandler {
 public:
  // The memo is kept but never written: requests go to the log only.
  TDoorlockMessageHandler(TInfoMemo* memo, TDoorlockServices services);

  void HandleMessage(TConnection& connection, const std::string& request) override;

  // Writes the guest card the request describes; true when it was written.
  // CardNo receives what the device left in it (0 without a device). Throws
  // for a missing child or an unreadable date-time, before any device or
  // database call.
  bool IssueCard(const pugi::xml_node& root, int64_t& CardNo);
  // False without a device; else the device's answer, which sets CardNo.
  bool ReadCard(int64_t& CardNo);
  // False without a device; else the device's answer.
  bool EraseCard();

  // The reply's UTF-8 bytes and one NUL, in one write; a peer that is gone
  // loses the reply and nothing else happens.
  static void SendResponse(TConnection& connection, const DoorlockMessageHandlerUnit::TResponse& response);

 private:
  [[maybe_unused]] TInfoMemo* memo_;  // handed over by the server, never written
  TDoorlockServices services_;
};

// The copy flag's rule: a number is true when it is not zero, "True" and
// "False" count in any letter case, and any other text is false.
bool ReadCopyFlag(const std::string& text);

}  // namespace vqtm::server
