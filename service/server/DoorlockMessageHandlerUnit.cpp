#include "service/server/DoorlockMessageHandlerUnit.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "platform/text/DateTime.h"
#include "service/server/RequestDocument.h"

namespace vqtm::server {

using DoorlockMessageHandlerUnit::TResponse;
using text::TDateTime;

namespace {

// Child positions of an IssueCard request (position 0 is not read).
enum TIssueChild {
  kRegisterId = 1,
  kRoomBuildingCode,
  kRoomFloorCode,
  kRoomNo,
  kGuestName,
  kCheckInDate,
  kCheckInTime,
  kCheckOutDate,
  kCheckOutTime,
  kCopyFlag,
};

constexpr int32_t kGuestCardType = 1;

// A decimal number as the copy flag accepts it: blanks around it, a sign,
// digits with an optional fraction, an optional exponent.
bool IsDecimalNumber(std::string_view text) {
  const std::string trimmed = Trim(text);
  std::size_t at = 0;
  auto digits = [&] {
    const std::size_t start = at;
    while (at < trimmed.size() && std::isdigit(static_cast<unsigned char>(trimmed[at]))) ++at;
    return at - start;
  };
  if (at < trimmed.size() && (trimmed[at] == '+' || trimmed[at] == '-')) ++at;
  std::size_t mantissa = digits();
  if (at < trimmed.size() && trimmed[at] == '.') {
    ++at;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (at < trimmed.size() && (trimmed[at] == 'e' || trimmed[at] == 'E')) {
    ++at;
    if (at < trimmed.size() && (trimmed[at] == '+' || trimmed[at] == '-')) ++at;
    if (digits() == 0) return false;
  }
  return at == trimmed.size();
}

// The request as the 8-bit code page holds it: characters that code page 936
// lacks have become '?', for the log and for every value read from it.
// `value` moved `minutes` earlier; the negation is done in 64 bits, so the
// most negative delay an options file can hold moves the time later instead
// of overflowing.
TDateTime Earlier(TDateTime value, int32_t minutes) { return text::IncMinute(value, -int64_t{minutes}); }

// A request date and time, read with the formats the service fixes.
TDateTime ReadDateTime(const std::string& date, const std::string& time) {
  return text::StrToDateTime(date + " " + time);
}

// The card and "Client.db" hold a time with a four-digit year; a delay can
// move a time beyond those years, and such a time is refused like one whose
// text cannot be read.
TDateTime CardTime(TDateTime value) {
  const int year = text::DecodeDateTime(value).year;
  if (year < text::MinYear || year > text::MaxYear) {
    throw text::EConvertError("'" + text::FormatDateTime("yyyy-mm-dd hh:nn:ss", value) +
                              "' is not a valid date and time");
  }
  return value;
}

}  // namespace

std::string TResponse::ToXml() const {
  return "<DoorResponse><RequestID>" + RequestID + "</RequestID>" + "<ResultCode>" + ResultCode +
         "</ResultCode>" + "<ResultMessage>" + ResultMessage + "</ResultMessage>" + "<CardNo>" +
         std::to_string(CardNo) + "</CardNo>" + "</DoorResponse>";
}

bool ReadCopyFlag(const std::string& text) {
  if (IsDecimalNumber(text)) return std::strtod(Trim(text).c_str(), nullptr) != 0.0;
  return SameTextIgnoringCase(text, "True");
}

TDoorlockMessageHandler::TDoorlockMessageHandler(TInfoMemo* memo, TDoorlockServices services)
    : memo_(memo), services_(services) {}

void TDoorlockMessageHandler::HandleMessage(TConnection& connection, const std::string& request) {
  storage::TLogFile& log = services_.Log;
  const std::string received = InServiceCodePage(request);
  log.WriteLog("收到消息: \r\n" + received);

  pugi::xml_document document;
  TResponse response;
  const pugi::xml_node root = ParseRequest(document, received);
  const std::string type = RequestType(root);
  log.WriteLog("执行操作->");

  int64_t cardNo = 0;
  if (type == "IssueCard") {
    const bool ok = IssueCard(root, cardNo);
    response.ResultCode = ok ? "200" : "500";
    response.ResultMessage = ok ? "发卡成功" : "发卡失败";
    response.CardNo = cardNo;
    log.WriteLog("房间(" + ChildText(root, kRoomNo) + (ok ? ")发卡成功" : ")发卡失败"));
    SendResponse(connection, response);
  } else if (type == "ReadCard") {
    const bool ok = ReadCard(cardNo);
    response.ResultCode = ok ? "200" : "500";
    response.ResultMessage = ok ? "读卡成功" : "读卡失败";
    if (ok) response.CardNo = cardNo;
    log.WriteLog(ok ? "读卡成功，卡号为：" + std::to_string(cardNo) : std::string("读卡失败"));
    SendResponse(connection, response);
  } else if (type == "EraseCard") {
    const bool ok = EraseCard();
    response.ResultCode = ok ? "200" : "500";
    response.ResultMessage = ok ? "注销卡成功 " : "注销卡失败 ";
    log.WriteLog(ok ? "注销卡成功" : "注销卡失败");
    SendResponse(connection, response);
  }
  log.WriteLog("完成一次操作");
}

bool TDoorlockMessageHandler::IssueCard(const pugi::xml_node& root, int64_t& CardNo) {
  const settings::TSysOption& options = services_.SysOption;
  storage::TDoorlockRecordManager& records = services_.RecordManager;

  const std::string RegisterId = ChildText(root, kRegisterId);
  const std::string RoomBuildingCode = ChildText(root, kRoomBuildingCode);
  const std::string RoomFloorCode = ChildText(root, kRoomFloorCode);
  const std::string RoomNo = ChildText(root, kRoomNo);
  const std::string GuestName = ChildText(root, kGuestName);
  const TDateTime CheckInTime =
      Earlier(ReadDateTime(ChildText(root, kCheckInDate), ChildText(root, kCheckInTime)), options.DelayMinutes);
  const TDateTime CheckOutTime = text::IncMinute(
      ReadDateTime(ChildText(root, kCheckOutDate), ChildText(root, kCheckOutTime)), options.DelayMinutes2);
  const bool IsCopy = ReadCopyFlag(ChildText(root, kCopyFlag));
  const std::string RoomKey = RoomBuildingCode + RoomFloorCode + RoomNo;

  TCardIssue issue{RegisterId, RoomKey, GuestName, 0, CheckInTime, CheckOutTime, IsCopy};
  SettleLastCheckInTime(options, records, issue);

  bool ok = false;
  if (services_.Device != nullptr) {
    ok = services_.Device->WriteCard(RegisterId, RoomBuildingCode, RoomFloorCode, RoomNo, GuestName, issue.StartTime,
                                     issue.StartTime, CheckOutTime, CheckOutTime, IsCopy, CardNo);
  }
  KeepCardIssue(options, records, issue, ok, CardNo);
  return ok;
}

void SettleLastCheckInTime(const settings::TSysOption& options, storage::TDoorlockRecordManager& records,
                           TCardIssue& issue) {
  CardTime(issue.CheckInTime);
  CardTime(issue.CheckOutTime);
  if (!options.UseNativeDoorlockDb) {
    issue.StartTime = issue.CheckInTime;
    return;
  }
  if (issue.IsCopy) {
    const TDateTime stored = records.GetLastCheckInTime(issue.RoomKey);
    if (stored != 0.0) {
      issue.StartTime = stored;
      return;
    }
  }
  issue.StartTime = CardTime(Earlier(text::Now(), options.DelayMinutes));
  if (issue.IsCopy) records.AddRoom(issue.RoomKey, issue.StartTime);
}

void KeepCardIssue(const settings::TSysOption& options, storage::TDoorlockRecordManager& records,
                   const TCardIssue& issue, bool written, int64_t cardNo) {
  if (written && options.UseNativeDoorlockDb && !issue.IsCopy) {
    records.UpdateLastCheckInTime(issue.RoomKey, issue.StartTime);
  }
  if (options.SaveDoorlockRecord) {
    records.AddIssueCardRecord(issue.RegisterId, std::to_string(cardNo), issue.RoomKey, kGuestCardType,
                               issue.StartTime, issue.CheckInTime, issue.CheckOutTime, issue.IsCopy, issue.GuestName,
                               text::Now());
  }
}

bool TDoorlockMessageHandler::ReadCard(int64_t& CardNo) {
  return services_.Device != nullptr && services_.Device->ReadCard(CardNo);
}

bool TDoorlockMessageHandler::EraseCard() { return services_.Device != nullptr && services_.Device->EraseCard(); }

void TDoorlockMessageHandler::SendResponse(TConnection& connection, const TResponse& response) {
  std::string bytes = response.ToXml();
  bytes.push_back('\0');
  try {
    connection.Write(bytes);
  } catch (const std::exception&) {
    // The hotel system went away; the outcome is in the log all the same.
  }
}

}  // namespace vqtm::server
