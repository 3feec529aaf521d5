/*
 * Serves member-card requests: HandleMessage logs the request, parses it in the service code page
 * and dispatches on its type; the Serve methods read the children, call the device through
 * WriteMemberCard or ReadMemberCard, log the outcome and answer with one DoorResponse document
 * ended by a NUL. A missing child or a non-integer flag throws out of HandleMessage, so that
 * request gets no reply.
 */
#include "service/server/MemberMessageHandlerUnit.h"

#include <stdexcept>

#include "service/server/RequestDocument.h"

namespace vqtm::server {

using MemberMessageHandlerUnit::TResponse;

namespace {

// Child positions of a WriteMemberCard request (position 0 must be present
// and is not read).
enum TWriteChild { kWriteCardNo = 1, kSecondText, kThirdText, kFourthText, kWriteChannel };

// Child positions of a ReadMemberCard request (position 0 likewise).
enum TReadChild { kReadFlag = 1, kReadChannel };

// Plain ASCII ranges, so the result does not depend on the locale as std::isalnum's would.
bool IsAsciiLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// An optional channel child: its integer value, the hotel's own card when
// the child is missing or holds no integer.
int32_t ChannelAt(const pugi::xml_node& root, int position) {
  const std::optional<std::string> text = OptionalChildText(root, position);
  // E.g. "3" gives 3; "abc" or no child gives kHotelMemberChannel.
  return text ? IntegerValue(*text).value_or(device::kHotelMemberChannel) : device::kHotelMemberChannel;
}

}  // namespace

std::string TResponse::ToXml() const {
  // Every element is written each time; on failure the read-only fields stay empty.
  return "<DoorResponse><RequestID>" + RequestID + "</RequestID><ResultCode>" + ResultCode +
         "</ResultCode><ResultMessage>" + ResultMessage + "</ResultMessage><CardNo>" + CardNo +
         "</CardNo><ExpireDate>" + ExpireDate + "</ExpireDate><GuestName>" + GuestName +
         "</GuestName><Score>" + Score + "</Score><Password>" + Password + "</Password></DoorResponse>";
}

// E.g. "AB-12 34" gives "AB1234".
std::string CardNumberLettersAndDigits(std::string_view cardNo) {
  // Every byte of a multi-byte character is above 0x7F, so no part of a
  // Chinese character survives.
  std::string kept;
  for (const char c : cardNo) {
    if (IsAsciiLetterOrDigit(c)) kept.push_back(c);
  }
  return kept;
}

TMemberMessageHandler::TMemberMessageHandler(TInfoMemo* memo, TMemberServices services)
    : memo_(memo), services_(services) {}

void TMemberMessageHandler::HandleMessage(TConnection& connection, const std::string& request) {
  // Logged as received, before the code-page conversion that the parse gets.
  services_.Log.WriteLog("收到消息: \r\n" + request);
  pugi::xml_document document;
  // document owns the nodes that root points into, so it must outlive every use of root.
  const pugi::xml_node root = ParseRequest(document, InServiceCodePage(request));
  const std::string type = RequestType(root);
  // Any other type sends nothing, so the peer gets no reply.
  if (type == "WriteMemberCard") {
    ServeWriteMemberCard(connection, root);
  } else if (type == "ReadMemberCard") {
    ServeReadMemberCard(connection, root);
  }
}

void TMemberMessageHandler::ServeWriteMemberCard(TConnection& connection, const pugi::xml_node& root) {
  // Read first, so a missing card number throws before any device call; it is echoed in the reply.
  const std::string cardNo = ChildText(root, kWriteCardNo);
  const bool ok = WriteMemberCard(root);
  TResponse response;
  response.ResultCode = ok ? "200" : "500";
  response.ResultMessage = ok ? "写卡成功" : "写卡失败";
  response.CardNo = cardNo;
  services_.Log.WriteLog((ok ? "写卡成功,卡号为:" : "写卡失败,卡号为:") + cardNo);
  SendResponse(connection, response);
}

void TMemberMessageHandler::ServeReadMemberCard(TConnection& connection, const pugi::xml_node& root) {
  const std::string flagText = ChildText(root, kReadFlag);
  const std::optional<int32_t> flag = IntegerValue(flagText);
  // E.g. "x" throws; 1 asks for Flag true, and any other integer, such as 0 or 2, for false.
  if (!flag) throw std::invalid_argument("'" + flagText + "' is not a valid integer value");
  const int32_t channel = ChannelAt(root, kReadChannel);

  std::string CardNo, Password, ExpireDate, GuestName, Score;
  TResponse response;
  if (ReadMemberCard(*flag == 1, CardNo, Password, ExpireDate, GuestName, Score, channel)) {
    response.ResultCode = "200";
    response.ResultMessage = "读卡成功";
    // Both the reply and the log get the cleaned number.
    response.CardNo = CardNumberLettersAndDigits(CardNo);
    response.ExpireDate = ExpireDate;
    response.GuestName = GuestName;
    response.Score = Score;
    response.Password = Password;
    services_.Log.WriteLog("读卡成功，卡号为：" + response.CardNo);
  } else {
    response.ResultCode = "500";
    response.ResultMessage = "读卡失败";
    services_.Log.WriteLog("读卡失败");
  }
  SendResponse(connection, response);
}

bool TMemberMessageHandler::WriteMemberCard(const pugi::xml_node& root) {
  // Only checks that child 0 exists; a missing one throws before the device is reached.
  ChildText(root, 0);
  const std::string cardNo = ChildText(root, kWriteCardNo);
  const std::string secondText = ChildText(root, kSecondText);
  const std::string thirdText = ChildText(root, kThirdText);
  const std::string fourthText = ChildText(root, kFourthText);
  const int32_t channel = ChannelAt(root, kWriteChannel);
  // Every child is read before this check, so a malformed request throws even without a device.
  if (services_.Device == nullptr) return false;
  return services_.Device->WriteCard(cardNo, secondText, thirdText, fourthText, channel);
}

bool TMemberMessageHandler::ReadMemberCard(bool Flag, std::string& CardNo, std::string& Password,
                                           std::string& ExpireDate, std::string& GuestName, std::string& Score,
                                           int32_t Channel) {
  if (services_.Device == nullptr) return false;
  return services_.Device->ReadCard(Flag, CardNo, Password, ExpireDate, GuestName, Score, Channel);
}

void TMemberMessageHandler::SendResponse(TConnection& connection, const TResponse& response) {
  // Texts from the device reach the peer as the 8-bit code page holds them.
  std::string bytes = InServiceCodePage(response.ToXml());
  // The NUL ends the reply as it ends a request; the bytes and the NUL go out in one Write.
  bytes.push_back('\0');
  try {
    connection.Write(bytes);
  } catch (const std::exception&) {
    // The hotel system went away; the outcome is in the log all the same.
  }
}

}  // namespace vqtm::server
