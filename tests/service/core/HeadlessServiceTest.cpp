// The service end to end: real loopback sockets, the real card encoder
// library on the virtual encoder, "Client.db" and the lock database through
// unixODBC and the SQLite ODBC driver.
#include "service/core/HeadlessService.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "cardlib/tmex/vqtmexdll.h"
#include "platform/ini/IniFile.h"
#include "platform/onewire/VirtualEncoder.h"
#include "platform/text/DateTime.h"
#include "service/core/InterfaceModeUnit.h"
#include "service/device/ServiceInstallation.h"
#include "service/server/FrameReader.h"
#include "service/server/DoorlockRequests.h"
#include "service/server/LoopbackClient.h"
#include "service/server/RequestText.h"
#include "service/settings/OptionUnit.h"
#include "service/storage/DbManagerUnit.h"
#include "service/storage/DoorlockRecordManagerUnit.h"
#include "service/storage/LogFileUnit.h"

namespace vqtm::core {
namespace {

using test::DoorReply;
using test::IssueFields;
using test::IssueRequest;
using test::LoopbackClient;
using test::QueryRows;
using test::Rows;
using namespace std::chrono_literals;

// The time the scoped clock reports until a test moves now_; its day also names the log file,
// 20240305.LOG.
const text::TDateTime kNow = text::EncodeDateTime(2024, 3, 5, 14, 30, 0);

// Reads the file byte for byte, for comparing the encoder state and the card image.
std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Each test gets its own installation, an encoder with a blank DS1991 and a fixed clock; the
// service starts only when a test calls Start, so a test can change files before it.
class HeadlessServiceTest : public ::testing::Test {
 protected:
  // DelayMinutes 10, DelayMinutes2 30 and serial 1: the first card issued gets serial 2 and starts
  // at 14:20, ten minutes before kNow.
  HeadlessServiceTest() {
    std::ofstream(install_.OptionIni(), std::ios::binary)
        << "[SysOption]\r\nDoorlockPortNo=1\r\n[DoorlockOption]\r\nPortName=COM1\r\nDataBaseFile="
        << install_.LockDb().string() << "\r\nUseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n"
        << "DelayMinutes=10\r\nDelayMinutes2=30\r\nCurrentCardNo=1\r\n";
    encoder_.PutBlank(onewire::ButtonKind::Ds1991);
  }

  void Start() {
    THeadlessSettings settings;
    settings.programDir = install_.Dir();
    settings.port = 0;
    settings.bindAddress = "127.0.0.1";
    // Messages the service would show are collected for the tests to check.
    settings.showMessage = [this](const std::string& message) { messages_.push_back(message); };
    // The service listens on a free loopback port, read back through Port(); resetting service_
    // stops it.
    service_ = std::make_unique<THeadlessService>(settings);
  }

  // One request on a fresh connection; an empty reply means the connection was closed without one.
  std::optional<std::string> Send(const std::string& request) {
    return LoopbackClient::Exchange(service_->Port(), request);
  }

  // Read from the file each time, so a test sees what the service last saved.
  std::string CurrentCardNo() {
    return ini::ReadProfileString(install_.OptionIni(), "DoorLockOption", "CurrentCardNo", "");
  }
  Rows Rooms() { return QueryRows(install_.ClientDb(), "select RoomNo, LastCheckInTime from T_Room"); }
  // Ordered by Id, so rows come in the order the cards were issued.
  Rows IssueRecords() {
    return QueryRows(install_.ClientDb(),
                     "select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime, "
                     "IsCopy, GuestName, OpratingTime from T_IssueCardRecord order by Id");
  }
  std::vector<std::string> Log() { return test::ReadLogEntries(install_.Dir() / "20240305.LOG"); }

  // Everything a request could change, to show that one changed nothing.
  std::string Snapshot() {
    // Joins the card ids, room times, record count, stored serial and encoder bytes in one string,
    // so a single comparison covers them all.
    std::ostringstream all;
    for (const auto& [room, id] : install_.CardIds()) all << room << "=" << id << ";";
    for (const auto& row : Rooms()) all << row[0] << "@" << row[1] << ";";
    all << IssueRecords().size() << ";" << CurrentCardNo() << ";" << FileBytes(install_.EncoderState());
    return all.str();
  }

  // Atomic because the clock callback runs on the service's connection threads while the test
  // thread moves the time.
  std::atomic<text::TDateTime> now_{kNow};
  text::ScopedClock clock_{[this] { return now_.load(); }};
  // Room 1101 starts at card id 7 and 1102 at 65535, the largest 16-bit value, so raising it
  // wraps; the other rooms start at 0.
  test::ServiceInstallation install_{{{"1101", 7}, {"1102", 65535}, {"1103", 0}, {"1104", 0}, {"1105", 0}}};
  onewire::VirtualEncoder encoder_{install_.EncoderState()};
  std::vector<std::string> messages_;
  std::unique_ptr<THeadlessService> service_;
};

TEST_F(HeadlessServiceTest, IssueReadAndEraseOverTcp) {
  Start();
  ASSERT_TRUE(service_->Listening());
  EXPECT_TRUE(messages_.empty());

  // A new card: starts now less the delay, serial 2, the room's id raised.
  const std::string issue = IssueRequest({});
  // Card number 240305000002 is the date 240305 followed by the six-digit serial 2.
  EXPECT_EQ(Send(issue), DoorReply("200", "发卡成功", 240305000002));
  EXPECT_EQ(install_.CardIds().at("1101"), "8");
  EXPECT_EQ(CurrentCardNo(), "2");
  // Room 1101 is stored under "121101" with 14:20, that is kNow 14:30 less the ten-minute
  // DelayMinutes.
  EXPECT_EQ(Rooms(), (Rows{{"121101", "2024-03-05 14:20:00"}}));
  EXPECT_EQ(IssueRecords(), (Rows{{"R-0001", "240305000002", "121101", "1", "2024-03-05 14:20:00",
                                   "2024-03-05 13:50:00", "2024-03-07 12:30:00", "0", "张三",
                                   "2024-03-05 14:30:00"}}));
  EXPECT_EQ(Log(), (std::vector<std::string>{"收到消息: \r\n" + issue, "执行操作->", "发卡成功,卡号为:240305000002",
                                             "新建房间121101", "房间(1101)发卡成功", "完成一次操作"}));

  // The card on the encoder reads back with the same number, through the
  // library and through the service.
  ASSERT_EQ(readtm(install_.Port()), 1);
  // After readtm succeeds, the card image holds 24 bytes whose last three carry the serial, here
  // 2.
  const std::string image = FileBytes(install_.CardImage());
  ASSERT_EQ(image.size(), 24u);
  EXPECT_EQ(image.substr(21, 3), std::string("\x00\x00\x02", 3));
  EXPECT_EQ(Send(test::kReadCardRequest), DoorReply("200", "读卡成功", 240305000002));

  // An hour later a copy: the stored start time, the same id, the next
  // serial, no room update.
  now_ = kNow + 1.0 / 24;
  IssueFields copy;
  copy.copy = "1";
  // The copy takes serial 3 but leaves room 1101's card id at 8 and keeps its start at 14:20, not
  // 15:30 less the delay.
  EXPECT_EQ(Send(IssueRequest(copy)), DoorReply("200", "发卡成功", 240305000003));
  EXPECT_EQ(install_.CardIds().at("1101"), "8");
  EXPECT_EQ(CurrentCardNo(), "3");
  EXPECT_EQ(Rooms(), (Rows{{"121101", "2024-03-05 14:20:00"}}));
  ASSERT_EQ(IssueRecords().size(), 2u);
  EXPECT_EQ(IssueRecords()[1][4], "2024-03-05 14:20:00");
  EXPECT_EQ(IssueRecords()[1][7], "1");

  // Erase: acknowledged without touching the card; the reply is valid UTF-8.
  const std::string cardBefore = FileBytes(install_.EncoderState());
  const std::optional<std::string> erased = Send(test::kEraseCardRequest);
  // The trailing space in the message belongs to the expected reply.
  EXPECT_EQ(erased, DoorReply("200", "注销卡成功 ", 0));
  ASSERT_TRUE(erased.has_value());
  EXPECT_TRUE(server::IsWellFormedUtf8(*erased));
  EXPECT_NE(erased->find("\xE6\xB3\xA8\xE9\x94\x80\xE5\x8D\xA1\xE6\x88\x90\xE5\x8A\x9F </ResultMessage>"),
            std::string::npos);
  EXPECT_EQ(FileBytes(install_.EncoderState()), cardBefore);
  EXPECT_EQ(Log().back(), "完成一次操作");
  EXPECT_EQ(Log()[Log().size() - 2], "注销卡成功");
}

// "Option.ini" carries the lock-system password: a save killed midway leaves
// a temporary copy of it, which the next start removes, and every save leaves
// the file to its owner only.
TEST_F(HeadlessServiceTest, StartRemovesAKilledSavesCopyAndAnIssuedCardLeavesTheOptionsToTheOwner) {
  // A leftover as a killed save would leave it beside the options file, holding a password line.
  const std::filesystem::path leftover = install_.Dir() / ".Option.ini.k1LLed";
  std::ofstream(leftover, std::ios::binary) << "[DoorlockOption]\r\nPassword=31415926\r\nCurrentCardNo=7\r\n";
  // Opened to group and others first, so the 0600 found later comes from the save itself.
  ASSERT_EQ(::chmod(install_.OptionIni().c_str(), 0644), 0);

  Start();
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_EQ(Send(IssueRequest({})), DoorReply("200", "发卡成功", 240305000002));

  struct stat st {};
  ASSERT_EQ(::stat(install_.OptionIni().c_str(), &st), 0);
  // Only the permission bits are compared; the message prints them in octal, e.g. 644 when the
  // save kept the old mode.
  EXPECT_EQ(st.st_mode & 07777, 0600u) << std::oct << (st.st_mode & 07777);
  EXPECT_EQ(CurrentCardNo(), "2");
}

TEST_F(HeadlessServiceTest, RunsInDoorlockModeAndLeavesNothingBehind) {
  Start();
  // Start sets these process-wide globals; destroying the service must null the device and every
  // storage and settings global checked below.
  EXPECT_EQ(InterfaceMode, kDoorlockMode);
  EXPECT_NE(device::DoorlockDevice, nullptr);
  service_.reset();
  EXPECT_EQ(device::DoorlockDevice, nullptr);
  // Nothing of the service is left behind for the next one.
  EXPECT_EQ(storage::LogFile, nullptr);
  EXPECT_EQ(storage::DbManager, nullptr);
  EXPECT_EQ(storage::RecordManager, nullptr);
  EXPECT_EQ(settings::Option, nullptr);
}

TEST_F(HeadlessServiceTest, MemoShowsTheStartThenTheStopLine) {
  THeadlessSettings settings;
  settings.programDir = install_.Dir();
  settings.port = 0;
  settings.bindAddress = "127.0.0.1";
  std::ostringstream memo;
  // Every memo line is also written here, one per line, so the stop line can be read after the
  // service is gone.
  settings.memoEcho = &memo;
  {
    THeadlessService service(settings);
    EXPECT_EQ(service.MemoLines(), std::vector<std::string>{"门锁接口监听服务器已经启动..."});
  }
  // Destroying the service appended the stop line after the start line.
  EXPECT_EQ(memo.str(), "门锁接口监听服务器已经启动...\n接口监听服务器已经停止。\n");
}

// One named case; the lambda at the end of the instantiation turns the name into the test's
// suffix.
struct BadInput {
  const char* name;
  std::string bytes;  // sent as they stand, NUL included where there is one
};

// Ends the request with the NUL byte the server waits for; the ClosedBeforeTheNul case leaves it
// off.
std::string Framed(const std::string& request) { return test::WithNul(request); }

// What XML writers of several platforms put in front of a UTF-8 document.
const std::string kByteOrderMark = "\xEF\xBB\xBF";

IssueFields WithChildren(int count) {
  IssueFields fields;
  fields.children = count;
  return fields;
}

IssueFields WithCheckIn(const std::string& date) {
  IssueFields fields;
  fields.inDate = date;
  return fields;
}

// Built on the fixture, so each case gets a fresh installation and service.
class BadInputTest : public HeadlessServiceTest, public ::testing::WithParamInterface<BadInput> {};

// Each ends the connection without a reply and changes nothing.
TEST_P(BadInputTest, EndsTheConnectionWithoutReplyAndChangesNothing) {
  Start();
  const std::string before = Snapshot();
  LoopbackClient client(service_->Port());
  ASSERT_TRUE(client.Connected());
  client.Send(GetParam().bytes);
  // Shuts the sending side, so the server sees the end of input right after these bytes.
  client.CloseSending();
  // Empty: the server closed the connection without sending a byte.
  EXPECT_EQ(client.ReceiveUntilClosed(), "");
  service_.reset();  // every connection thread has ended
  EXPECT_EQ(Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, BadInputTest,
    ::testing::Values(BadInput{"LongerThanTheLimit", Framed(std::string(16385, ' '))},
                      BadInput{"LimitExceededByARequest", Framed(IssueRequest({}) + std::string(16385, ' '))},
                      BadInput{"BrokenUtf8", Framed("<DoorRequest type=\"IssueCard\"><a>\xE5" "A</a></DoorRequest>")},
                      BadInput{"NoXml", Framed("IssueCard 1101")},
                      BadInput{"MissingChild", Framed(IssueRequest(WithChildren(10)))},
                      BadInput{"UnreadableDate", Framed(IssueRequest(WithCheckIn("2024-02-30")))},
                      BadInput{"TypeInTheWrongCase", Framed(IssueRequest({}, R"(type="issuecard")"))},
                      BadInput{"TextBeforeTheRoot", Framed(R"(junk<x type="EraseCard"/>)")},
                      BadInput{"SecondElementAfterTheRoot", Framed(R"(<x type="EraseCard"/><y/>)")},
                      BadInput{"TextAfterAnIssueCard", Framed(IssueRequest({}) + "junk")},
                      BadInput{"ElementBeforeAnIssueCard", Framed("<y/>" + IssueRequest({}))},
                      BadInput{"DeclarationAfterAComment", Framed("<!-- c --><?xml version=\"1.0\"?>" + IssueRequest({}))},
                      // A byte-order mark counts as one only in front of everything.
                      BadInput{"ByteOrderMarkAfterWhiteSpace", Framed("\r\n" + kByteOrderMark + IssueRequest({}))},
                      BadInput{"ByteOrderMarkAfterTheDeclaration",
                               Framed("<?xml version=\"1.0\"?>" + kByteOrderMark + IssueRequest({}))},
                      BadInput{"TwoByteOrderMarks", Framed(kByteOrderMark + kByteOrderMark + IssueRequest({}))},
                      BadInput{"ByteOrderMarkAfterAnIssueCard", Framed(IssueRequest({}) + kByteOrderMark)},
                      BadInput{"ClosedBeforeTheNul", IssueRequest({})}),
    [](const auto& info) { return std::string(info.param.name); });

// A delay written to "Option.ini" and issue fields that together push a card time out of range.
struct OutOfRangeTime {
  const char* name;
  std::string delayKey;  // a delay set in "Option.ini" before the start, or none
  int32_t delay = 0;
  IssueFields fields;
};

class OutOfRangeTimeTest : public HeadlessServiceTest, public ::testing::WithParamInterface<OutOfRangeTime> {};

// A card time beyond the years 1 to 9999 is neither written on a card nor
// kept in "Client.db": the request ends without a reply, and the card serial,
// the room's card id, the rooms, the records and the card stay as they were.
TEST_P(OutOfRangeTimeTest, EndsTheConnectionWithoutReplyAndChangesNothing) {
  const OutOfRangeTime& c = GetParam();
  // An empty key keeps the fixture's options, DelayMinutes 10 and DelayMinutes2 30.
  if (!c.delayKey.empty()) {
    ini::WriteProfileString(install_.OptionIni(), "DoorlockOption", c.delayKey, std::to_string(c.delay));
  }
  Start();
  const std::string before = Snapshot();
  EXPECT_EQ(Send(IssueRequest(c.fields)), "");
  // Stopping first lets every connection thread finish before the files are compared.
  service_.reset();
  EXPECT_EQ(Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, OutOfRangeTimeTest,
    ::testing::Values(
        // DelayMinutes2 is 30: the check-out moves into the year 10000.
        OutOfRangeTime{"LastSecondCheckOutPlusTheDelay", "", 0,
                       IssueFields().CheckingOut("9999-12-31", "23:59:59")},
        // The largest delay is about 4083 years: the card would end in the
        // year 10083, or start in the year -2059.
        OutOfRangeTime{"LargestCheckOutDelay", "DelayMinutes2", std::numeric_limits<int32_t>::max(),
                       IssueFields().CheckingOut("6000-01-01", "12:00:00")},
        OutOfRangeTime{"NewCardLessTheLargestDelay", "DelayMinutes", std::numeric_limits<int32_t>::max(), {}},
        OutOfRangeTime{"CopyOfANewRoomLessTheLargestDelay", "DelayMinutes", std::numeric_limits<int32_t>::max(),
                       IssueFields().AsCopy()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeadlessServiceTest, CheckOutAtTheLastSecondTheCardCanHoldIsServedAndKept) {
  Start();
  // Check-out 23:29:59 plus the 30-minute DelayMinutes2 lands exactly on 9999-12-31 23:59:59, the
  // latest time kept; the 23:59:59 case above goes past it.
  EXPECT_EQ(Send(IssueRequest(IssueFields().CheckingOut("9999-12-31", "23:29:59"))),
            DoorReply("200", "发卡成功", 240305000002));
  ASSERT_EQ(IssueRecords().size(), 1u);
  EXPECT_EQ(IssueRecords()[0][6], "9999-12-31 23:59:59");
  ASSERT_EQ(readtm(install_.Port()), 1);
  EXPECT_EQ(FileBytes(install_.CardImage()).substr(15, 5), std::string("\x99\x12\x31\x23\x59", 5)) << "end time";
}

// The serial text put in the options before the start, and the serial the first card after it must
// get.
struct DamagedSerial {
  const char* name;
  std::string inFile;
  int64_t firstSerial;
};

class DamagedSerialTest : public HeadlessServiceTest, public ::testing::WithParamInterface<DamagedSerial> {};

// Whatever "Option.ini" holds as the card serial, the cards that follow get
// serials of their own, never negative: their card numbers differ and read
// back from the cards as they were answered.
TEST_P(DamagedSerialTest, CardsThatFollowGetSerialsOfTheirOwn) {
  const DamagedSerial& c = GetParam();
  ini::WriteProfileString(install_.OptionIni(), "DoorLockOption", "CurrentCardNo", c.inFile);
  Start();
  // Two cards in a row, so the second shows the serial growing by one from there.
  for (const int64_t serial : {c.firstSerial, c.firstSerial + 1}) {
    // Serial 2, for example, gives 240305000002.
    const int64_t cardNo = 240305000000 + serial;
    EXPECT_EQ(Send(IssueRequest({})), DoorReply("200", "发卡成功", cardNo));
    EXPECT_EQ(Send(test::kReadCardRequest), DoorReply("200", "读卡成功", cardNo));
    // The options file holds the serial just issued.
    EXPECT_EQ(CurrentCardNo(), std::to_string(serial));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Options, DamagedSerialTest,
    ::testing::Values(DamagedSerial{"Negative", "-5", 2}, DamagedSerial{"MinusOne", "-1", 2},
                      DamagedSerial{"NegativeInHex", "0xFFFFFFFB", 2},
                      DamagedSerial{"MostNegative", "-2147483648", 2}, DamagedSerial{"Zero", "0", 1},
                      DamagedSerial{"Largest32BitNumber", "2147483647", 256},
                      DamagedSerial{"Beyond32Bits", "2147483648", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A request with something around its root element, and the reply it must get; an EraseCard reply
// unless a case gives another.
struct AroundTheRoot {
  const char* name;
  std::string request;
  std::string reply = DoorReply("200", "注销卡成功 ", 0);
};

class DocumentAroundTheRootTest : public HeadlessServiceTest, public ::testing::WithParamInterface<AroundTheRoot> {};

// What a well-formed document may hold beside its root element, and a
// byte-order mark in front of it, do not keep a request from being served.
// The log shows the request as it came, less the mark.
TEST_P(DocumentAroundTheRootTest, IsServed) {
  const AroundTheRoot& c = GetParam();
  Start();
  EXPECT_EQ(Send(c.request), c.reply);
  // The expected log line drops only a leading byte-order mark and keeps everything else,
  // whitespace and comments included.
  const std::string logged = c.request.starts_with(kByteOrderMark) ? c.request.substr(kByteOrderMark.size()) : c.request;
  ASSERT_FALSE(Log().empty());
  EXPECT_EQ(Log().front(), "收到消息: \r\n" + logged);
  EXPECT_EQ(Log().back(), "完成一次操作");
}

INSTANTIATE_TEST_SUITE_P(
    Requests, DocumentAroundTheRootTest,
    ::testing::Values(
        AroundTheRoot{"Declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + test::kEraseCardRequest},
        AroundTheRoot{"WhiteSpace", "\r\n\t " + test::kEraseCardRequest + " \r\n"},
        AroundTheRoot{"WhiteSpaceBeforeTheDeclaration", "\r\n<?xml version=\"1.0\"?>" + test::kEraseCardRequest},
        AroundTheRoot{"Comments", "<!-- from the front desk -->" + test::kEraseCardRequest + "<!-- end -->"},
        AroundTheRoot{"ProcessingInstructions",
                      "<?xml version=\"1.0\"?><?hotel-system v2?>" + test::kEraseCardRequest + "<?done?>\n"},
        AroundTheRoot{"ByteOrderMarkBeforeTheDeclaration",
                      kByteOrderMark + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + test::kEraseCardRequest},
        AroundTheRoot{"ByteOrderMarkWhiteSpaceAndTheDeclaration",
                      kByteOrderMark + "\r\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + test::kEraseCardRequest},
        AroundTheRoot{"ByteOrderMarkWithoutDeclaration", kByteOrderMark + test::kEraseCardRequest},
        AroundTheRoot{"ByteOrderMarkBeforeAReadCard", kByteOrderMark + test::kReadCardRequest,
                      DoorReply("500", "读卡失败", 0)},
        AroundTheRoot{"ByteOrderMarkBeforeAnIssueCard",
                      kByteOrderMark + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + IssueRequest({}),
                      DoorReply("200", "发卡成功", 240305000002)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeadlessServiceTest, RequestOfExactlyTheLimitIsServed) {
  Start();
  std::string request = IssueRequest({});
  // Pads with spaces inside the root, just before its closing tag, until the request is
  // kMaxRequestLength bytes long and still a well-formed IssueCard.
  request.insert(request.size() - std::string("</DoorRequest>").size(),
                 std::string(server::kMaxRequestLength - request.size(), ' '));
  // The limit is 16384 bytes; the bad-input cases that exceed it carry 16385 bytes of padding.
  ASSERT_EQ(request.size(), 16384u);
  EXPECT_EQ(Send(request), DoorReply("200", "发卡成功", 240305000002));
}

// Fifty hotel clients at once over five rooms: every card gets its own
// serial, every room's id is raised once per card, and the file keeps the
// last serial issued.
TEST_F(HeadlessServiceTest, FiftyParallelIssueCardRequests) {
  Start();
  constexpr int kRequests = 50;
  const std::vector<std::string> rooms{"1101", "1102", "1103", "1104", "1105"};
  std::vector<std::future<std::optional<std::string>>> replies;
  // The rooms go in turn, ten requests each.
  for (int i = 0; i < kRequests; ++i) {
    IssueFields fields;
    fields.room = rooms[i % rooms.size()];
    fields.registerId = "R" + std::to_string(i);
    // Each request runs on its own thread through std::async, so all fifty may reach the service
    // at once.
    replies.push_back(std::async(std::launch::async, [this, request = IssueRequest(fields)] { return Send(request); }));
  }
  std::set<int64_t> serials;
  for (auto& reply : replies) {
    const std::optional<std::string> bytes = reply.get();
    ASSERT_TRUE(bytes.has_value());
    // Adding 8 skips the eight characters of "<CardNo>".
    const std::size_t open = bytes->find("<CardNo>") + 8;
    ASSERT_NE(bytes->find("<ResultCode>200</ResultCode>"), std::string::npos) << *bytes;
    const int64_t cardNo = std::stoll(bytes->substr(open, bytes->find("</CardNo>") - open));
    // The upper digits are the date of kNow, the lower six the serial.
    EXPECT_EQ(cardNo / 1000000, 240305);
    serials.insert(cardNo % 1000000);
  }
  // Fifty distinct serials from 2 to 51: none skipped, none repeated.
  EXPECT_EQ(serials.size(), static_cast<std::size_t>(kRequests));
  EXPECT_EQ(*serials.begin(), 2);
  EXPECT_EQ(*serials.rbegin(), 1 + kRequests);
  EXPECT_EQ(CurrentCardNo(), std::to_string(1 + kRequests));
  // Ten cards per room: 7 becomes 17, 0 becomes 10, and 65535 becomes 9, counting on from 0 after
  // 65535.
  EXPECT_EQ(install_.CardIds(), (std::map<std::string, std::string>{
                                    {"1101", "17"}, {"1102", "9"}, {"1103", "10"}, {"1104", "10"}, {"1105", "10"}}));
  EXPECT_EQ(IssueRecords().size(), static_cast<std::size_t>(kRequests));
}

TEST_F(HeadlessServiceTest, StoppingWithIdleConnectionsEndsPromptlyAndCleanly) {
  Start();
  std::vector<std::unique_ptr<LoopbackClient>> idle;
  for (int i = 0; i < 20; ++i) {
    idle.push_back(std::make_unique<LoopbackClient>(service_->Port()));
    ASSERT_TRUE(idle.back()->Connected());
  }
  // Half a request with no end, so the server is still waiting on this connection when the stop
  // comes.
  idle.front()->Send("<DoorRequest type=\"ReadCard\"");  // half a request
  EXPECT_EQ(Send(test::kEraseCardRequest), DoorReply("200", "注销卡成功 ", 0));

  // Stopped on another thread, so a hang shows as a failed wait instead of blocking the test.
  auto stopped = std::async(std::launch::async, [this] { service_.reset(); });
  ASSERT_EQ(stopped.wait_for(test::kNetworkWaitLimit), std::future_status::ready) << "stop hung";
  // Every idle connection, the one with the half request too, is closed without a reply.
  for (auto& client : idle) EXPECT_EQ(client->ReceiveUntilClosed(), "");
  const std::vector<std::string> log = Log();
  // Only the erase completed an operation.
  EXPECT_EQ(std::count(log.begin(), log.end(), "完成一次操作"), 1) << "idle connections log nothing";
}

TEST_F(HeadlessServiceTest, UnreachableLockDatabaseIsShownAndTheServiceRunsOn) {
  // Without the lock database the start shows one message and the service keeps serving.
  std::filesystem::remove(install_.LockDb());
  Start();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].rfind("无法连接门锁数据库，请检查配置或检查门锁软件是否正常", 0), 0u);
  // The message must not carry the lock password from the options.
  EXPECT_EQ(messages_[0].find(test::ServiceInstallation::kLockPassword), std::string::npos);
  EXPECT_EQ(Send(IssueRequest({})), DoorReply("200", "发卡成功", 240305000002));
  ASSERT_EQ(readtm(install_.Port()), 1);
  // The card gets card id 1, not the 8 that room 1101 gets when the database is there.
  EXPECT_EQ(FileBytes(install_.CardImage()).substr(6, 2), std::string("\x00\x01", 2)) << "card id 1";
}

TEST_F(HeadlessServiceTest, MissingClientDbIsLoggedAndRequestsAreStillServed) {
  std::filesystem::remove(install_.ClientDb());
  Start();
  EXPECT_EQ(Send(IssueRequest({})), DoorReply("200", "发卡成功", 240305000002));
  EXPECT_FALSE(std::filesystem::exists(install_.ClientDb())) << "the program never creates it";
  const std::vector<std::string> log = Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0].rfind("收到消息", 0), std::string::npos) << "the failed open is logged at start-up";
  EXPECT_EQ(log.back(), "完成一次操作");
}

TEST_F(HeadlessServiceTest, PortInUseIsShownAndNothingListens) {
  server::TTcpServer occupant([] { return std::unique_ptr<server::TMessageHandler>(); });
  occupant.Start(0, "127.0.0.1");
  THeadlessSettings settings;
  settings.programDir = install_.Dir();
  settings.port = occupant.LocalPort();
  settings.bindAddress = "127.0.0.1";
  settings.showMessage = [this](const std::string& message) { messages_.push_back(message); };
  THeadlessService service(settings);
  // Binding the taken port fails: the service does not listen and shows exactly one message.
  EXPECT_FALSE(service.Listening());
  EXPECT_EQ(messages_.size(), 1u);
  // The memo still shows the start line even though nothing listens.
  EXPECT_EQ(service.MemoLines(), std::vector<std::string>{"门锁接口监听服务器已经启动..."});
}

}  // namespace
}  // namespace vqtm::core
