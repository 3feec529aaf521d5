// Door-lock requests and replies as the hotel system sends and receives them,
// for the tests and the load driver.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vqtm::test {

inline std::string WithNul(const std::string& text) { return text + std::string(1, '\0'); }

// The reply bytes of a door-lock request: the reply text and its NUL.
inline std::string DoorReply(const std::string& code, const std::string& message, int64_t cardNo) {
  return WithNul("<DoorResponse><RequestID></RequestID><ResultCode>" + code + "</ResultCode><ResultMessage>" +
                 message + "</ResultMessage><CardNo>" + std::to_string(cardNo) + "</CardNo></DoorResponse>");
}

// The values of an IssueCard request, child by child.
struct IssueFields {
  std::string registerId = "R-0001";
  std::string building = "1";
  std::string floor = "2";
  std::string room = "1101";
  std::string guest = "张三";
  std::string inDate = "2024-03-05";
  std::string inTime = "14:00:00";
  std::string outDate = "2024-03-07";
  std::string outTime = "12:00:00";
  std::string copy = "0";
  int children = 11;  // how many of the children above the request carries

  IssueFields& CheckingIn(std::string date, std::string time) {
    inDate = std::move(date);
    inTime = std::move(time);
    return *this;
  }
  IssueFields& CheckingOut(std::string date, std::string time) {
    outDate = std::move(date);
    outTime = std::move(time);
    return *this;
  }
  IssueFields& AsCopy() {
    copy = "1";
    return *this;
  }
};

inline std::string IssueRequest(const IssueFields& f, const std::string& typeAttribute = R"(type="IssueCard")") {
  const std::vector<std::string> values{"",        f.registerId, f.building, f.floor,   f.room,  f.guest,
                                        f.inDate, f.inTime,     f.outDate,  f.outTime, f.copy};
  const std::vector<std::string> names{"Head",         "RegisterId",  "BuildingCode", "FloorCode",
                                       "RoomNo",       "GuestName",   "CheckInDate",  "CheckInTime",
                                       "CheckOutDate", "CheckOutTime", "IsCopy"};
  std::string xml = "<DoorRequest " + typeAttribute + ">";
  for (int i = 0; i < f.children; ++i) xml += "<" + names[i] + ">" + values[i] + "</" + names[i] + ">";
  return xml + "</DoorRequest>";
}

inline const std::string kReadCardRequest = R"(<DoorRequest type="ReadCard"/>)";
inline const std::string kEraseCardRequest = R"(<DoorRequest type="EraseCard"/>)";

}  // namespace vqtm::test
