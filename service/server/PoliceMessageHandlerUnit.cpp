#include "service/server/PoliceMessageHandlerUnit.h"

#include <cstdint>

#include "platform/text/DateTime.h"
#include "service/server/RequestDocument.h"

namespace vqtm::server {
namespace {

// Every guest is of this identity card type.
constexpr const char* kIdCardTypeElement = "<IdCardTypeID>11</IdCardTypeID>";

std::string Element(const char* name, const std::string& content) {
  return std::string("<") + name + ">" + content + "</" + name + ">";
}

// GenderID as a 32-bit decimal integer, an optional minus sign and digits only.
int32_t GenderNumber(const std::string& genderId) {
  const std::optional<int32_t> value = IntegerValue(genderId);
  if (!value) throw text::EConvertError("'" + genderId + "' is not a valid integer value");
  return *value;
}

// The salutation code follows the gender code: one more. Counted in 64 bits,
// so the largest gender code does not wrap round to a negative salutation.
std::string SalutationId(const std::string& genderId) {
  return std::to_string(static_cast<int64_t>(GenderNumber(genderId)) + 1);
}

}  // namespace

std::string GuestToXml(const device::TGuestInfo& guest) {
  const std::string salutation = SalutationId(guest.GenderID);
  const std::string xml = "<Guest>" + Element("RoomNo", guest.RoomNo) + Element("EnterTime", guest.EnterTime) +
                          kIdCardTypeElement + Element("IdCardNo", guest.IdCardNo) + Element("Name", guest.Name) +
                          Element("Nationality", guest.Nationality) + Element("GenderID", guest.GenderID) +
                          Element("SalutationID", salutation) + Element("CountryCode", guest.CountryCode) +
                          Element("ProvinceCode", guest.ProvinceCode) + Element("Address", guest.Address) +
                          Element("Birthday", guest.Birthday) + "</Guest>";
  return InServiceCodePage(xml);
}

TPoliceMessageHandler::TPoliceMessageHandler(TInfoMemo* memo, TPoliceServices services)
    : memo_(memo), services_(services) {}

void TPoliceMessageHandler::HandleMessage(TConnection& connection, const std::string& request) {
  services_.Log.WriteLog("收到消息: \r\n" + request);
  // The request is never looked at: every request asks for the current guest.
  std::optional<device::TGuestInfo> guest;
  if (services_.Device != nullptr) guest = services_.Device->GetCurrentGuest();
  SendGuest(connection, guest);
}

void TPoliceMessageHandler::SendGuest(TConnection& connection, const std::optional<device::TGuestInfo>& guest) {
  const std::string reply = "<PoliceResponse>" + (guest ? GuestToXml(*guest) : std::string()) + "</PoliceResponse>";
  services_.Log.WriteLog("返回结果: \r\n" + reply);
  std::string bytes = reply;
  bytes.push_back('\0');
  try {
    connection.Write(bytes);
  } catch (const std::exception&) {
    // The peer went away; the reply is in the log all the same.
  }
}

}  // namespace vqtm::server
