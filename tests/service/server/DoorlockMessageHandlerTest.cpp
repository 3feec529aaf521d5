/*
 * Drives the door-lock message handler directly, without a socket. Each request goes through
 * HandleMessage against a CapturedConnection, a scripted FakeDoorlock, a temporary "Client.db" and
 * log file, and a clock pinned to kNow. Tests then compare the reply bytes, the calls the device
 * received, the log entries and the rows of T_IssueCardRecord and T_Room. Flags set on options_
 * before Handle decide whether issue records are kept and whether the start time comes from the
 * service's own database. Parameterised suites cover card-time ranges, room history, request-type
 * matching and malformed requests. Free tests cover the reply text, sending the reply and
 * copy-flag parsing.
 */
#include "service/server/DoorlockMessageHandlerUnit.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ini/IniFile.h"
#include "platform/text/DateTime.h"
#include "service/server/DoorlockRequests.h"
#include "service/server/ServiceStores.h"
#include "support/TempDir.h"
#include "service/server/CapturedConnection.h"

namespace vqtm::server {
namespace {

using DoorlockMessageHandlerUnit::TResponse;
using test::DoorReply;
using test::IssueFields;
using test::IssueRequest;
using test::QueryRows;
using test::ReadLogEntries;
using test::Rows;
using text::EncodeDateTime;
using text::FormatDateTime;
using text::TDateTime;

// Times reach the fake as TDateTime values; formatting them here lets a test compare them as text,
// to the second.
std::string Stamp(TDateTime value) { return FormatDateTime("yyyy-mm-dd hh:nn:ss", value); }

using test::CapturedConnection;

// One WriteCard call as the fake received it, with every time already formatted by Stamp.
struct WriteCall {
  std::string RegisterId, RoomBuildingCode, RoomFloorCode, RoomNo, GuestName;
  std::string StartTime, StartTime2, EndTime, EndTime2;
  bool IsCopy = false;
};

// A device that answers as told and remembers what it was asked.
class FakeDoorlock : public device::TBaseDoorlock {
 public:
  // Records the call before anything else, so a call that then throws is still counted in writes.
  bool WriteCard(const std::string& RegisterId, const std::string& RoomBuildingCode,
                 const std::string& RoomFloorCode, const std::string& RoomNo, const std::string& GuestName,
                 TDateTime StartTime, TDateTime StartTime2, TDateTime EndTime, TDateTime EndTime2, bool IsCopy,
                 int64_t& CardNo) override {
    writes.push_back({RegisterId, RoomBuildingCode, RoomFloorCode, RoomNo, GuestName, Stamp(StartTime),
                      Stamp(StartTime2), Stamp(EndTime), Stamp(EndTime2), IsCopy});
    if (writeThrows) throw ini::IniError("/service/Option.ini");
    CardNo = writeCardNo;
    return writeAnswer;
  }
  bool ReadCard(int64_t& CardNo) override {
    ++reads;
    CardNo = readCardNo;  // also on failure, which the reply must not show
    return readAnswer;
  }
  bool EraseCard() override {
    ++erases;
    return eraseAnswer;
  }

  // Scripted answers: a test sets these before Handle to choose what the device reports, and
  // checks the counters and writes afterwards.
  bool writeAnswer = true;
  bool writeThrows = false;
  // The serial a successful write hands back; tests expect it verbatim in the reply and in the
  // CardNo column of T_IssueCardRecord.
  int64_t writeCardNo = 240305000042;
  bool readAnswer = true;
  int64_t readCardNo = 240301000007;
  bool eraseAnswer = true;
  std::vector<WriteCall> writes;
  int reads = 0;
  int erases = 0;
};

// The fixed "now" of every fixture test, 2024-03-05 14:30:00. It becomes the OpratingTime of
// records and the base of start times when the native database is used.
const TDateTime kNow = EncodeDateTime(2024, 3, 5, 14, 30, 0);

// Members are built in declaration order. clock_ pins now first, dir_ exists before the paths
// inside it, and log_ is built before records_, which takes it. The constructor body runs after
// all of them, so Client.db is created in the temp dir and only then opened.
class DoorlockHandlerTest : public ::testing::Test {
 protected:
  DoorlockHandlerTest() {
    test::CreateClientDb(clientDb_);
    records_.FileName = clientDb_;
    records_.Open();
  }

  // Bundles the fixture's log, options, record store and the given device; a null device is passed
  // through as is.
  TDoorlockServices Services(device::TBaseDoorlock* device) { return {log_, options_, records_, device}; }

  // The reply bytes, or nothing when the handler wrote none.
  std::optional<std::string> Handle(const std::string& request, device::TBaseDoorlock* device) {
    // A fresh handler per call, so one Handle cannot carry handler state into the next; the tables
    // and the log file persist across calls within a test.
    TDoorlockMessageHandler handler(nullptr, Services(device));
    CapturedConnection connection;
    handler.HandleMessage(connection, request);
    // Counting Write calls rather than bytes separates a request that got no reply from one
    // answered with an empty one.
    if (connection.writes == 0) return std::nullopt;
    return connection.written;
  }
  std::optional<std::string> Handle(const std::string& request) { return Handle(request, &device_); }

  std::vector<std::string> Log() { return ReadLogEntries(logFile_); }
  // T_Room rows in insertion order; empty unless the native database option stored a room or
  // StoreRoom seeded one.
  Rows Rooms() { return QueryRows(clientDb_, "select RoomNo, LastCheckInTime from T_Room order by rowid"); }
  Rows IssueRecords() {
    return QueryRows(clientDb_,
                     "select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime, "
                     "IsCopy, GuestName, OpratingTime from T_IssueCardRecord order by Id");
  }
  // Seeds a room's stored time under a key such as "121101", the building, floor and room numbers
  // joined.
  void StoreRoom(const std::string& key, const std::string& time) {
    QueryRows(clientDb_, "insert into T_Room(RoomNo, LastCheckInTime) values('" + key + "', '" + time + "')");
  }

  // Pins the handler's clock to kNow for the fixture's lifetime.
  text::ScopedClock clock_{[] { return kNow; }};
  test::TempDir dir_;
  std::filesystem::path logFile_ = dir_ / "20240305.LOG";
  std::filesystem::path clientDb_ = dir_ / "Client.db";
  storage::TLogFile log_{logFile_};
  settings::TSysOption options_{dir_ / "Option.ini"};
  storage::TDoorlockRecordManager records_{log_};
  FakeDoorlock device_;
};

// The reply text is fixed. Empty fields stay as empty elements, and CardNo is written in decimal
// with its sign.
TEST(DoorlockResponse, ToXmlIsTheFixedTextWithTheDecimalCardNumber) {
  struct Case {
    TResponse response;
    std::string xml;
  };
  const std::vector<Case> cases{
      {{}, "<DoorResponse><RequestID></RequestID><ResultCode></ResultCode><ResultMessage></ResultMessage>"
           "<CardNo>0</CardNo></DoorResponse>"},
      {{"", "200", "发卡成功", 240305000042},
       "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>发卡成功</ResultMessage>"
       "<CardNo>240305000042</CardNo></DoorResponse>"},
      // A start date in 2005 loses the year's leading zero: the number is sent, not the text.
      {{"", "200", "发卡成功", 51231000042},
       "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>发卡成功</ResultMessage>"
       "<CardNo>51231000042</CardNo></DoorResponse>"},
      {{"", "500", "发卡失败", -5},
       "<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode><ResultMessage>发卡失败</ResultMessage>"
       "<CardNo>-5</CardNo></DoorResponse>"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.response.ToXml(), c.xml);
}

// SendResponse writes the reply and its NUL in a single Write call. A Write that throws is
// swallowed rather than passed to the caller.
TEST(DoorlockResponse, SendResponseWritesTheReplyAndOneNulAndIgnoresAGonePeer) {
  TResponse response{"", "200", "注销卡成功 ", 0};
  CapturedConnection connection;
  TDoorlockMessageHandler::SendResponse(connection, response);
  EXPECT_EQ(connection.written, DoorReply("200", "注销卡成功 ", 0));
  EXPECT_EQ(connection.writes, 1);

  CapturedConnection gone;
  gone.refuse = true;
  EXPECT_NO_THROW(TDoorlockMessageHandler::SendResponse(gone, response));
}

// With both delays set, the check-in is moved earlier and the check-out later. The native database
// is off, so T_Room is left untouched.
TEST_F(DoorlockHandlerTest, IssueCardWritesTheCardRepliesAndKeepsTheRecord) {
  options_.DelayMinutes = 10;
  options_.DelayMinutes2 = 30;
  options_.SaveDoorlockRecord = true;
  const std::string request = IssueRequest({});

  EXPECT_EQ(Handle(request), DoorReply("200", "发卡成功", 240305000042));

  ASSERT_EQ(device_.writes.size(), 1u);
  const WriteCall& call = device_.writes[0];
  EXPECT_EQ(call.RegisterId, "R-0001");
  EXPECT_EQ(call.RoomBuildingCode, "1");
  EXPECT_EQ(call.RoomFloorCode, "2");
  EXPECT_EQ(call.RoomNo, "1101");
  EXPECT_EQ(call.GuestName, "张三");
  // Check-in 14:00:00 less DelayMinutes 10 gives 13:50:00; the second start time equals the first
  // here.
  EXPECT_EQ(call.StartTime, "2024-03-05 13:50:00");
  EXPECT_EQ(call.StartTime2, "2024-03-05 13:50:00");
  // Check-out 2024-03-07 12:00:00 plus DelayMinutes2 30 gives 12:30:00.
  EXPECT_EQ(call.EndTime, "2024-03-07 12:30:00");
  EXPECT_EQ(call.EndTime2, "2024-03-07 12:30:00");
  EXPECT_FALSE(call.IsCopy);

  // Four entries per request: the received text, the start of the operation, the outcome naming
  // the room, and completion.
  EXPECT_EQ(Log(), (std::vector<std::string>{"收到消息: \r\n" + request, "执行操作->", "房间(1101)发卡成功",
                                             "完成一次操作"}));
  // RoomNo is stored as building "1", floor "2" and room "1101" joined into "121101". CardType is
  // "1", IsCopy is "0", and OpratingTime is kNow.
  EXPECT_EQ(IssueRecords(), (Rows{{"R-0001", "240305000042", "121101", "1", "2024-03-05 13:50:00",
                                   "2024-03-05 13:50:00", "2024-03-07 12:30:00", "0", "张三",
                                   "2024-03-05 14:30:00"}}));
  EXPECT_TRUE(Rooms().empty());
}

// A false answer from WriteCard still yields a reply: code 500 with whatever serial the device
// left in CardNo, here 42.
TEST_F(DoorlockHandlerTest, FailedWriteRepliesWithTheSerialTheDeviceLeftAndStillKeepsTheRecord) {
  options_.SaveDoorlockRecord = true;
  options_.UseNativeDoorlockDb = true;
  device_.writeAnswer = false;
  device_.writeCardNo = 42;

  EXPECT_EQ(Handle(IssueRequest({})), DoorReply("500", "发卡失败", 42));

  EXPECT_EQ(Log().at(2), "房间(1101)发卡失败");
  ASSERT_EQ(IssueRecords().size(), 1u);
  EXPECT_EQ(IssueRecords()[0][1], "42");
  EXPECT_TRUE(Rooms().empty()) << "a failed write must not store the room's time";
}

// The delays come from the options file and may hold any 32-bit number.
TEST_F(DoorlockHandlerTest, DelaysAtTheEndsOfTheirRangeShiftTheTimesWithTheirSign) {
  // Subtracting INT32_MIN from the check-in adds 2^31 minutes, one more than int32_t holds, so the
  // expected value is built with int64_t.
  options_.DelayMinutes = std::numeric_limits<int32_t>::min();
  options_.DelayMinutes2 = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(Handle(IssueRequest({})), DoorReply("200", "发卡成功", 240305000042));
  ASSERT_EQ(device_.writes.size(), 1u);
  EXPECT_EQ(device_.writes[0].StartTime,
            Stamp(text::IncMinute(EncodeDateTime(2024, 3, 5, 14, 0, 0), int64_t{1} << 31)));
  // Check-out 12:00:00 plus INT32_MAX minutes, with no overflow of the shift.
  EXPECT_EQ(device_.writes[0].EndTime,
            Stamp(text::IncMinute(EncodeDateTime(2024, 3, 7, 12, 0, 0), std::numeric_limits<int32_t>::max())));

  // With the native database on, a new card's start is based on kNow rather than the check-in, so
  // the same 2^31-minute shift is applied to 14:30:00.
  options_.UseNativeDoorlockDb = true;
  EXPECT_EQ(Handle(IssueRequest({})), DoorReply("200", "发卡成功", 240305000042));
  EXPECT_EQ(device_.writes.at(1).StartTime, Stamp(text::IncMinute(kNow, int64_t{1} << 31)));
}

// One out-of-range setup: request fields, both delays, native database on or off, and an optional
// stored time for room "121101".
struct CardTimeCase {
  const char* name;
  IssueFields fields;
  int32_t delayMinutes = 0;
  int32_t delayMinutes2 = 0;
  bool native = false;
  std::string storedRoomTime;  // the room's time in T_Room, empty for none
};

class CardTimeOutOfRangeCases : public DoorlockHandlerTest, public ::testing::WithParamInterface<CardTimeCase> {};

// A time that a delay moves out of the years 1 to 9999 can be held neither by
// the card nor by "Client.db": the request ends as one with an unreadable time
// does, before the device or the database is touched.
TEST_P(CardTimeOutOfRangeCases, EndWithoutReplyAndChangeNothing) {
  const CardTimeCase& c = GetParam();
  // Record saving is on, so an empty T_IssueCardRecord proves the handler stopped before saving.
  options_.SaveDoorlockRecord = true;
  options_.UseNativeDoorlockDb = c.native;
  options_.DelayMinutes = c.delayMinutes;
  options_.DelayMinutes2 = c.delayMinutes2;
  if (!c.storedRoomTime.empty()) StoreRoom("121101", c.storedRoomTime);
  const Rows roomsBefore = Rooms();
  const std::string request = IssueRequest(c.fields);
  TDoorlockMessageHandler handler(nullptr, Services(&device_));
  CapturedConnection connection;

  // The range error surfaces as text::EConvertError, the same exception an unreadable time gives,
  // and escapes HandleMessage.
  EXPECT_THROW(handler.HandleMessage(connection, request), text::EConvertError);

  EXPECT_EQ(connection.writes, 0);
  EXPECT_TRUE(device_.writes.empty());
  EXPECT_TRUE(IssueRecords().empty());
  EXPECT_EQ(Rooms(), roomsBefore);
  // The log stops after the start of the operation, with no outcome and no completion entry.
  EXPECT_EQ(Log(), (std::vector<std::string>{"收到消息: \r\n" + request, "执行操作->"}));
}

// 2147483647 minutes, about 4083 years; the most negative delay reaches one minute further the
// other way.
constexpr int32_t kLargestDelay = std::numeric_limits<int32_t>::max();
constexpr int32_t kMostNegativeDelay = std::numeric_limits<int32_t>::min();

// Year 6000 plus about 4083 years passes 9999, and 2024 moved by either extreme falls before year
// 1. 0001-01-01 less two days (2880 minutes) falls into year 0. With native on, a new card or a
// copy of a new room starts from kNow less the delay, so its check-in date does not matter. A copy
// of a known room starts at its stored time, so only its check-out can overflow.
INSTANTIATE_TEST_SUITE_P(
    Times, CardTimeOutOfRangeCases,
    ::testing::Values(
        CardTimeCase{"CheckOutAtTheLastSecondPlusAMinute", IssueFields().CheckingOut("9999-12-31", "23:59:59"), 0, 1,
                     false, ""},
        // The largest delay is about 4083 years.
        CardTimeCase{"CheckOutPlusTheLargestDelay", IssueFields().CheckingOut("6000-03-07", "12:00:00"), 0,
                     kLargestDelay, false, ""},
        CardTimeCase{"CheckOutLessTheMostNegativeDelay", IssueFields().CheckingOut("2024-03-07", "12:00:00"), 0,
                     kMostNegativeDelay, false, ""},
        CardTimeCase{"CheckInMovedBeforeTheFirstYear", IssueFields().CheckingIn("0001-01-01", "00:00:00"),
                     2 * 24 * 60, 0, false, ""},
        CardTimeCase{"CheckInLessTheLargestDelay", IssueFields().CheckingIn("2024-03-05", "14:00:00"), kLargestDelay,
                     0, false, ""},
        CardTimeCase{"NativeNewCardLessTheLargestDelay", IssueFields().CheckingIn("9000-01-01", "00:00:00"),
                     kLargestDelay, 0, true, ""},
        CardTimeCase{"NativeCopyOfANewRoomLessTheLargestDelay",
                     IssueFields().CheckingIn("9000-01-01", "00:00:00").AsCopy(), kLargestDelay, 0, true, ""},
        CardTimeCase{"NativeCopyOfAKnownRoomWithTheCheckOutOutOfRange",
                     IssueFields().CheckingOut("9999-12-31", "23:59:59").AsCopy(), 0, 1, true,
                     "2024-03-01 09:00:00"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first and the last second that four year digits hold are card times
// like any other, and "Client.db" reads them back.
TEST_F(DoorlockHandlerTest, TheFirstAndTheLastSecondOfTheYearsAreServed) {
  // Record saving is on so the stored times can be read back from Client.db.
  options_.SaveDoorlockRecord = true;
  const IssueFields fields =
      IssueFields().CheckingIn("0001-01-01", "00:00:00").CheckingOut("9999-12-31", "23:58:59");
  // 23:58:59 plus one minute lands exactly on 9999-12-31 23:59:59; the zero check-in delay keeps
  // the start at 0001-01-01 00:00:00.
  options_.DelayMinutes2 = 1;

  EXPECT_EQ(Handle(IssueRequest(fields)), DoorReply("200", "发卡成功", 240305000042));
  ASSERT_EQ(device_.writes.size(), 1u);
  EXPECT_EQ(device_.writes[0].StartTime, "0001-01-01 00:00:00");
  EXPECT_EQ(device_.writes[0].EndTime, "9999-12-31 23:59:59");
  ASSERT_EQ(IssueRecords().size(), 1u);
  // Columns 4 and 6 of the IssueRecords query are LastCheckInTime and CheckOutTime.
  EXPECT_EQ(IssueRecords()[0][4], "0001-01-01 00:00:00");
  EXPECT_EQ(IssueRecords()[0][6], "9999-12-31 23:59:59");
}

// One room-history case: the IsCopy text, the seeded room time, the start the device should get,
// T_Room afterwards, and whether the new-room log entry appears.
struct NativeCase {
  const char* name;
  std::string copy;
  std::string stored;  // the room's stored time, empty for none
  std::string start;   // the card's expected start
  Rows roomsAfter;
  bool roomLogged;
};

class NativeDoorlockDbCases : public DoorlockHandlerTest, public ::testing::WithParamInterface<NativeCase> {};

// With the service's own database on, a new card starts now (less the delay)
// and stores that time; a copy starts at the stored time, or now when the room
// has none, which is then stored at once.
TEST_P(NativeDoorlockDbCases, SettleTheStartTimeFromTheRoomsHistory) {
  const NativeCase& c = GetParam();
  options_.UseNativeDoorlockDb = true;
  // DelayMinutes 15 taken from kNow 14:30:00 gives the 14:15:00 start seen in the cases.
  options_.DelayMinutes = 15;
  if (!c.stored.empty()) StoreRoom("121101", c.stored);
  IssueFields fields;
  fields.copy = c.copy;

  EXPECT_EQ(Handle(IssueRequest(fields)), DoorReply("200", "发卡成功", 240305000042));

  ASSERT_EQ(device_.writes.size(), 1u);
  EXPECT_EQ(device_.writes[0].StartTime, c.start);
  EXPECT_EQ(Rooms(), c.roomsAfter);
  const std::vector<std::string> log = Log();
  // Logged once when the room had no row and the handler inserted one; never for a known room.
  EXPECT_EQ(std::count(log.begin(), log.end(), "新建房间121101"), c.roomLogged ? 1 : 0);
}

// A new card overwrites a stored 2024-03-01 time with now less the delay. A copy of a known room
// starts at the stored time and leaves it unchanged.
INSTANTIATE_TEST_SUITE_P(
    Rooms, NativeDoorlockDbCases,
    ::testing::Values(
        NativeCase{"NewCardNewRoom", "0", "", "2024-03-05 14:15:00", {{"121101", "2024-03-05 14:15:00"}}, true},
        NativeCase{"NewCardKnownRoom", "0", "2024-03-01 09:00:00", "2024-03-05 14:15:00",
                   {{"121101", "2024-03-05 14:15:00"}}, false},
        NativeCase{"CopyNewRoom", "1", "", "2024-03-05 14:15:00", {{"121101", "2024-03-05 14:15:00"}}, true},
        NativeCase{"CopyKnownRoom", "1", "2024-03-01 09:00:00", "2024-03-01 09:00:00",
                   {{"121101", "2024-03-01 09:00:00"}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A null device makes each operation fail with code 500 and card number 0, yet each request still
// completes.
TEST_F(DoorlockHandlerTest, WithoutADeviceEveryOperationFailsAndTheIssueIsStillRecorded) {
  options_.SaveDoorlockRecord = true;
  options_.UseNativeDoorlockDb = true;
  IssueFields copy;
  copy.copy = "1";

  // A copy of an unknown room settles and stores its start time before the device is reached, so
  // T_Room gains a row even though the write fails.
  EXPECT_EQ(Handle(IssueRequest(copy), nullptr), DoorReply("500", "发卡失败", 0));
  EXPECT_EQ(Handle(R"(<r type="ReadCard"/>)", nullptr), DoorReply("500", "读卡失败", 0));
  EXPECT_EQ(Handle(R"(<r type="EraseCard"/>)", nullptr), DoorReply("500", "注销卡失败 ", 0));

  ASSERT_EQ(IssueRecords().size(), 1u);
  EXPECT_EQ(IssueRecords()[0][1], "0");
  // The delay is 0 here, so the stored time is kNow itself.
  EXPECT_EQ(Rooms(), (Rows{{"121101", "2024-03-05 14:30:00"}})) << "the copy's start time is still settled";
  const std::vector<std::string> log = Log();
  // The log entry for a failed erase has no trailing blank, unlike the reply message.
  EXPECT_NE(std::find(log.begin(), log.end(), "注销卡失败"), log.end());
  EXPECT_EQ(std::count(log.begin(), log.end(), "完成一次操作"), 3);
}

// Log index 2 is the first request's outcome and index 6 the second's, at four entries per
// request.
TEST_F(DoorlockHandlerTest, ReadCardRepliesTheCardNumberOnlyWhenTheCardWasRead) {
  EXPECT_EQ(Handle(R"(<DoorRequest type="ReadCard"/>)"), DoorReply("200", "读卡成功", 240301000007));
  device_.readAnswer = false;
  // readCardNo stays set, so the 0 shows that the reply drops the number after a failed read.
  EXPECT_EQ(Handle(R"(<DoorRequest type="ReadCard"/>)"), DoorReply("500", "读卡失败", 0));
  EXPECT_EQ(device_.reads, 2);
  const std::vector<std::string> log = Log();
  EXPECT_EQ(log.at(2), "读卡成功，卡号为：240301000007");
  EXPECT_EQ(log.at(6), "读卡失败");
}

// The erase reply messages end in a blank; the log entries carry the same words without it.
TEST_F(DoorlockHandlerTest, EraseCardKeepsTheMessagesTrailingBlank) {
  EXPECT_EQ(Handle(R"(<DoorRequest type="EraseCard"/>)"), DoorReply("200", "注销卡成功 ", 0));
  device_.eraseAnswer = false;
  EXPECT_EQ(Handle(R"(<DoorRequest type="EraseCard"/>)"), DoorReply("500", "注销卡失败 ", 0));
  EXPECT_EQ(Log(), (std::vector<std::string>{"收到消息: \r\n<DoorRequest type=\"EraseCard\"/>", "执行操作->",
                                             "注销卡成功", "完成一次操作",
                                             "收到消息: \r\n<DoorRequest type=\"EraseCard\"/>", "执行操作->",
                                             "注销卡失败", "完成一次操作"}));
}

// A type attribute's text and whether it should be served as ReadCard.
struct TypeCase {
  const char* name;
  std::string attribute;
  bool served;
};

class RequestTypeCases : public DoorlockHandlerTest, public ::testing::WithParamInterface<TypeCase> {};

// The attribute name matches in any case. Its value is compared exactly, after blanks are trimmed
// and character references resolved.
TEST_P(RequestTypeCases, MatchTheAttributeNameInAnyCaseAndTheValueExactly) {
  const TypeCase& c = GetParam();
  const std::string request = "<DoorRequest " + c.attribute + "/>";
  const std::optional<std::string> reply = Handle(request);
  if (c.served) {
    EXPECT_EQ(reply, DoorReply("200", "读卡成功", 240301000007));
    EXPECT_EQ(device_.reads, 1);
  } else {
    // An unmatched type is not an error: the request completes with no reply and no device call.
    EXPECT_EQ(reply, std::nullopt);
    EXPECT_EQ(device_.reads + device_.erases + static_cast<int>(device_.writes.size()), 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"收到消息: \r\n" + request, "执行操作->", "完成一次操作"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Types, RequestTypeCases,
    ::testing::Values(TypeCase{"Exact", R"(type="ReadCard")", true},
                      TypeCase{"BlanksAround", "type=\" \tReadCard \"", true},
                      TypeCase{"EntityResolved", R"(type="&#x20;Read&#67;ard")", true},
                      TypeCase{"AttributeNameCapitalised", R"(Type="ReadCard")", true},
                      TypeCase{"AttributeNameUpperCase", R"(TYPE="ReadCard")", true},
                      TypeCase{"ValueLowerCase", R"(type="readcard")", false},
                      TypeCase{"UnknownValue", R"(type="WriteMemberCard")", false},
                      TypeCase{"EmptyValue", R"(type="")", false},
                      TypeCase{"NoTypeAttribute", R"(kind="ReadCard")", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A request that must throw. parsed tells whether XML parsing got far enough to log the start of
// the operation.
struct BadCase {
  const char* name;
  std::string request;
  bool parsed;  // whether "执行操作->" was logged before the failure
};

class BadRequestCases : public DoorlockHandlerTest, public ::testing::WithParamInterface<BadCase> {};

// A request that cannot be handled throws before any device or database call,
// so the server closes the connection without a reply.
TEST_P(BadRequestCases, EndWithoutReplyAndChangeNothing) {
  const BadCase& c = GetParam();
  // Native database and record saving are both on, so any early write to T_Room or
  // T_IssueCardRecord would show.
  options_.SaveDoorlockRecord = true;
  options_.UseNativeDoorlockDb = true;
  TDoorlockMessageHandler handler(nullptr, Services(&device_));
  CapturedConnection connection;
  EXPECT_ANY_THROW(handler.HandleMessage(connection, c.request));
  EXPECT_EQ(connection.writes, 0);
  EXPECT_TRUE(device_.writes.empty());
  EXPECT_TRUE(IssueRecords().empty());
  EXPECT_TRUE(Rooms().empty());
  std::vector<std::string> expected{"收到消息: \r\n" + c.request};
  // Unparsable XML fails before the start entry; field errors fail after it.
  if (c.parsed) expected.push_back("执行操作->");
  EXPECT_EQ(Log(), expected);
}

// Builds default fields with one member replaced, chosen by a pointer to member, e.g.
// With(&IssueFields::inDate, "2024-13-01").
IssueFields With(std::string IssueFields::*field, std::string value) {
  IssueFields fields;
  fields.*field = std::move(value);
  return fields;
}

// Sets how many of the eleven children the request carries; both 0 and 10 make the request fail.
IssueFields WithChildren(int count) {
  IssueFields fields;
  fields.children = count;
  return fields;
}

// Dates and times are checked as calendar values: month 13, 30 February and hour 25 fail, and so
// do other separators or a word.
INSTANTIATE_TEST_SUITE_P(
    Requests, BadRequestCases,
    ::testing::Values(BadCase{"Empty", "", false}, BadCase{"NoXml", "IssueCard 1101", false},
                      BadCase{"Unclosed", R"(<DoorRequest type="IssueCard"><RoomNo>1101</DoorRequest>)", false},
                      BadCase{"TenChildren", IssueRequest(WithChildren(10)), true},
                      BadCase{"NoChildren", IssueRequest(WithChildren(0)), true},
                      BadCase{"MonthThirteen", IssueRequest(With(&IssueFields::inDate, "2024-13-01")), true},
                      BadCase{"FebruaryThirtieth", IssueRequest(With(&IssueFields::outDate, "2024-02-30")), true},
                      BadCase{"HourTwentyFive", IssueRequest(With(&IssueFields::outTime, "25:00:00")), true},
                      BadCase{"SlashedDate", IssueRequest(With(&IssueFields::inDate, "2024/03/05")), true},
                      BadCase{"WordForDate", IssueRequest(With(&IssueFields::inDate, "tomorrow")), true}),
    [](const auto& info) { return std::string(info.param.name); });

// The words true and false decide in any case. Otherwise text that reads as a number counts as
// true when nonzero, and anything else is false.
TEST(DoorlockCopyFlag, NumbersAndTheWordsTrueAndFalseCountTheRestIsFalse) {
  struct Case {
    std::string text;
    bool copy;
  };
  // " 1 " passes while " true" does not: blanks may surround a number but not the words. Hex and
  // two numbers do not read as a number.
  const std::vector<Case> cases{{"1", true},     {"true", true},   {"TRUE", true},  {"True", true},
                                {"2", true},     {"-1", true},     {" 1 ", true},   {"1.5", true},
                                {"1e3", true},   {"0", false},     {"0.0", false},  {"-0", false},
                                {"false", false}, {"FaLsE", false}, {"", false},     {"yes", false},
                                {"abc", false},  {"0x1", false},   {" true", false}, {"1 1", false}};
  for (const Case& c : cases) EXPECT_EQ(ReadCopyFlag(c.text), c.copy) << "'" << c.text << "'";
}

// Element names are ignored. The first child is skipped, the next ten fill RegisterId through
// IsCopy in order, and a twelfth is ignored.
TEST_F(DoorlockHandlerTest, ChildrenAreReadByPositionWhateverTheirNames) {
  const std::string request =
      R"(<Anything type="IssueCard"><a>ignored</a><b>R9</b><c>3</c><d>05</d><e>0501</e><f>Li</f>)"
      R"(<g>2024-03-05</g><h>8:05</h><i>2024-03-06</i><j>11:00:00</j><k>TRUE</k><l>extra</l></Anything>)";
  EXPECT_EQ(Handle(request), DoorReply("200", "发卡成功", 240305000042));
  ASSERT_EQ(device_.writes.size(), 1u);
  const WriteCall& call = device_.writes[0];
  EXPECT_EQ(call.RegisterId + "|" + call.RoomBuildingCode + "|" + call.RoomFloorCode + "|" + call.RoomNo + "|" +
                call.GuestName,
            "R9|3|05|0501|Li");
  // "8:05" is accepted and completed to 08:05:00.
  EXPECT_EQ(call.StartTime, "2024-03-05 08:05:00");
  EXPECT_EQ(call.EndTime, "2024-03-06 11:00:00");
  // "TRUE" as the eleventh child makes the card a copy.
  EXPECT_TRUE(call.IsCopy);
  EXPECT_EQ(Log().at(2), "房间(0501)发卡成功");
}

TEST_F(DoorlockHandlerTest, CharactersTheCodePageLacksBecomeQuestionMarks) {
  options_.SaveDoorlockRecord = true;
  const std::string request = IssueRequest(With(&IssueFields::guest, "张三\xF0\x9F\x98\x80"));
  EXPECT_EQ(Handle(request), DoorReply("200", "发卡成功", 240305000042));
  ASSERT_EQ(device_.writes.size(), 1u);
  // The escaped bytes appended to the name become one '?'. That converted name is what the device,
  // T_IssueCardRecord and the log all receive.
  EXPECT_EQ(device_.writes[0].GuestName, "张三?");
  EXPECT_EQ(IssueRecords().at(0).at(8), "张三?");
  EXPECT_NE(Log().at(0).find("<GuestName>张三?</GuestName>"), std::string::npos);
}

// An exception from WriteCard passes out of HandleMessage with nothing written. A new card's room
// is stored only after a successful write, and no record is saved.
TEST_F(DoorlockHandlerTest, DeviceErrorEndsTheRequestWithoutReplyRecordOrRoomUpdate) {
  options_.SaveDoorlockRecord = true;
  options_.UseNativeDoorlockDb = true;
  device_.writeThrows = true;
  TDoorlockMessageHandler handler(nullptr, Services(&device_));
  CapturedConnection connection;
  const std::string request = IssueRequest({});
  EXPECT_THROW(handler.HandleMessage(connection, request), ini::IniError);
  EXPECT_EQ(connection.writes, 0);
  EXPECT_TRUE(IssueRecords().empty());
  EXPECT_TRUE(Rooms().empty());
  EXPECT_EQ(Log(), (std::vector<std::string>{"收到消息: \r\n" + request, "执行操作->"}));
}

// SendResponse swallows the refused Write, so HandleMessage returns normally and logs completion
// after the lost reply.
TEST_F(DoorlockHandlerTest, ReplyThatCannotBeSentIsLostAndTheRequestStillCompletes) {
  TDoorlockMessageHandler handler(nullptr, Services(&device_));
  CapturedConnection gone;
  gone.refuse = true;
  EXPECT_NO_THROW(handler.HandleMessage(gone, IssueRequest({})));
  // Exactly one attempt to send, with no retry.
  EXPECT_EQ(gone.writes, 1);
  EXPECT_EQ(device_.writes.size(), 1u);
  EXPECT_EQ(Log().back(), "完成一次操作");
}

}  // namespace
}  // namespace vqtm::server
