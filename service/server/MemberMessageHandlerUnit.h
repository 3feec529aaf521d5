// The member-card request handler: one per connection in member-card mode.
//
// A request is an XML document whose root element names the operation in its
// attribute `type` (WriteMemberCard or ReadMemberCard) and carries its values
// as the texts of its child elements, taken by position. The handler logs the
// request, drives the member-card device and answers with a `DoorResponse`
// document that carries the card's data. The card's password travels in the
// reply only: it is never logged and nothing keeps it after the reply. A
// request that cannot be parsed, lacks a child or has a flag that is no
// integer throws, which makes the server close the connection without a reply.
#pragma once

#include <cstdint>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "service/device/BaseMemberUnit.h"
#include "service/server/InfoMemo.h"
#include "service/server/MessageHandler.h"
#include "service/server/RequestDocument.h"
#include "service/storage/LogFileUnit.h"

namespace vqtm::server {

namespace MemberMessageHandlerUnit {

// The reply record of one member-card request; every field is text.
class TResponse {
 public:
  std::string RequestID;  // never set: the reply's element stays empty
  std::string ResultCode;
  std::string ResultMessage;
  std::string CardNo;
  std::string Password;
  std::string ExpireDate;
  std::string GuestName;
  std::string Score;

  // "<DoorResponse>...</DoorResponse>" with the password last, no
  // declaration, no line break and no escaping.
  std::string ToXml() const;
};

}  // namespace MemberMessageHandlerUnit

// The process-wide objects a member-card request reaches; the server's owner
// hands in the ones it created, tests their own.
struct TMemberServices {
  storage::TLogFile& Log;
  device::TBaseMember* Device;  // may be empty: every card operation then fails
};

class TMemberMessageHandler final : public TMessageHandler {
 public:
  // The memo is kept but never written: member requests leave no trace in the window.
  TMemberMessageHandler(TInfoMemo* memo, TMemberServices services);

  void HandleMessage(TConnection& connection, const std::string& request) override;

  // Writes the card a WriteMemberCard request describes; true when it was
  // written, false without a device. Throws when a child among positions 0 to
  // 4 is missing, whether or not there is a device.
  bool WriteMemberCard(const pugi::xml_node& root);
  // The device's read with the arguments unchanged; false without a device.
  bool ReadMemberCard(bool Flag, std::string& CardNo, std::string& Password, std::string& ExpireDate,
                      std::string& GuestName, std::string& Score, int32_t Channel);

  // The reply's UTF-8 bytes and one NUL, in one write; a peer that is gone
  // loses the reply and nothing else happens.
  static void SendResponse(TConnection& connection, const MemberMessageHandlerUnit::TResponse& response);

 private:
  void ServeReadMemberCard(TConnection& connection, const pugi::xml_node& root);
  void ServeWriteMemberCard(TConnection& connection, const pugi::xml_node& root);

  TInfoMemo* memo_;
  TMemberServices services_;
};


// The card number as the reply and the log carry it: the ASCII letters and
// digits of the device's text in their order, everything else dropped.
std::string CardNumberLettersAndDigits(std::string_view cardNo);

}  // namespace vqtm::server
