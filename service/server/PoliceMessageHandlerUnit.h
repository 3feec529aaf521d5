// The police request handler: one per connection in police mode.
//
// Police mode hands out the identity data of the current guest. Whatever a
// request holds, it is logged and answered with the police device's current
// guest wrapped in a `PoliceResponse` document; with no guest, or no police
// device at all, the document is empty. A guest whose GenderID is no integer
// cannot be put into a reply: the handler then throws, which makes the server
// close the connection without a reply.
#pragma once

#include <optional>
#include <string>

#include "service/device/BasePoliceUnit.h"
#include "service/server/InfoMemo.h"
#include "service/server/MessageHandler.h"
#include "service/storage/LogFileUnit.h"

namespace vqtm::server {

// The process-wide objects a police request reaches; the server's owner hands
// in the ones it created, tests their own.
struct TPoliceServices {
  storage::TLogFile& Log;
  device::TBasePolice* Device;  // may be empty: the reply then carries no guest
};

class TPoliceMessageHandler final : public TMessageHandler {
 public:
  // The memo is kept but never written: police requests leave no trace in the window.
  TPoliceMessageHandler(TInfoMemo* memo, TPoliceServices services);

  void HandleMessage(TConnection& connection, const std::string& request) override;

  // Builds the reply for the guest (or for none), logs it and sends its UTF-8
  // bytes and one NUL in one write; a peer that is gone loses the reply.
  void SendGuest(TConnection& connection, const std::optional<device::TGuestInfo>& guest);

 private:
  TInfoMemo* memo_;
  TPoliceServices services_;
};

// The `Guest` element of one guest record, unescaped, holding only what code
// page 936 can hold (anything else has become '?'). Throws
// text::EConvertError when GenderID is no decimal integer.
std::string GuestToXml(const device::TGuestInfo& guest);

}  // namespace vqtm::server
