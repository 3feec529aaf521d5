/*
 * Tests the police-mode request handler behind a real loopback server. Whatever the request holds,
 * the reply is the police device's current guest as an XML document followed by one NUL, or an
 * empty document when there is no guest or no device. TestPolice supplies the guest and counts the
 * questions, while the fixture's log file receives a line for each request and each reply.
 * GuestToXml and SendGuest are also checked directly, without a server.
 */
#include "service/server/PoliceMessageHandlerUnit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text/DateTime.h"
#include "service/police/ModeServerFixture.h"
#include "service/server/CapturedConnection.h"

namespace vqtm::server {
namespace {

using device::TGuestInfo;
using test::WithNul;

// Its 16 opening and 17 closing characters make 33, and with the NUL the reply is 34 bytes.
const std::string kEmptyReply = "<PoliceResponse></PoliceResponse>";

TGuestInfo SampleGuest() {
  TGuestInfo guest;
  guest.RoomNo = "1101";
  guest.EnterTime = "2024-03-05 14:00:00";
  guest.IdCardNo = "110101199001011234";
  guest.Name = "Li Lei";
  guest.Nationality = "CHN";
  guest.GenderID = "1";
  guest.CountryCode = "156";
  guest.ProvinceCode = "11";
  guest.Address = "No. 1 Street";
  guest.Birthday = "1990-01-01";
  return guest;
}

// IdCardTypeID 11 is not among the fields SampleGuest sets. SalutationID 2 is GenderID 1 plus one.
const std::string kSampleGuestXml =
    "<Guest><RoomNo>1101</RoomNo><EnterTime>2024-03-05 14:00:00</EnterTime><IdCardTypeID>11</IdCardTypeID>"
    "<IdCardNo>110101199001011234</IdCardNo><Name>Li Lei</Name><Nationality>CHN</Nationality>"
    "<GenderID>1</GenderID><SalutationID>2</SalutationID><CountryCode>156</CountryCode>"
    "<ProvinceCode>11</ProvinceCode><Address>No. 1 Street</Address><Birthday>1990-01-01</Birthday></Guest>";

TGuestInfo GuestWithGender(const std::string& genderId) {
  TGuestInfo guest = SampleGuest();
  guest.GenderID = genderId;
  return guest;
}

// A police device whose current guest the test sets; counts the questions.
// The guest is held under a lock: the test changes it while the connection
// thread of the previous request may still be on its way out.
class TestPolice : public device::TBasePolice {
 public:
  void ShowOptions() override {}
  // The count is atomic and taken before the lock, so the test can read it once the exchanges are
  // over.
  std::optional<TGuestInfo> GetCurrentGuest() override {
    ++asked;
    std::lock_guard<std::mutex> hold(lock_);
    return guest_;
  }
  void SetGuest(std::optional<TGuestInfo> guest) {
    std::lock_guard<std::mutex> hold(lock_);
    guest_ = std::move(guest);
  }
  std::atomic<int> asked{0};

 private:
  std::mutex lock_;
  std::optional<TGuestInfo> guest_;
};

using test::CapturedConnection;

class PoliceHandlerTest : public test::ModeServerTest {
 protected:
  void SetUp() override { ServeWith(&device_); }
  // Assigning a new server to server_ destroys the previous one, so a test can restart with
  // another device. Every connection gets a fresh handler that shares the fixture's memo and log.
  void ServeWith(device::TBasePolice* device) {
    Serve([this, device] { return std::make_unique<TPoliceMessageHandler>(&memo_, TPoliceServices{log_, device}); });
  }
  TestPolice device_;
};

TEST_F(PoliceHandlerTest, NoCurrentGuestGivesTheEmptyDocumentAndOneNul) {
  const std::string reply = Exchange("<PoliceRequest/>");
  EXPECT_EQ(reply.size(), 34u);
  EXPECT_EQ(reply, WithNul(kEmptyReply));
  // Two log entries per exchange: the request as received, then the reply as sent.
  EXPECT_EQ(Log(), (std::vector<std::string>{"收到消息: \r\n<PoliceRequest/>", "返回结果: \r\n" + kEmptyReply}));
  EXPECT_EQ(device_.asked, 1);
  EXPECT_TRUE(memo_.lines.empty()) << "police requests leave no trace in the window";
}

// The request is never looked at: anything at all asks for the current guest.
TEST_F(PoliceHandlerTest, EveryRequestIsAnsweredWithTheCurrentGuest) {
  device_.SetGuest(SampleGuest());
  const std::vector<std::string> requests{
      "", "not xml at all <", R"(<DoorRequest type="ReadCard"/>)", R"(<r type="IssueCard"><a/></r>)"};
  for (const std::string& request : requests) {
    EXPECT_EQ(Exchange(request), WithNul("<PoliceResponse>" + kSampleGuestXml + "</PoliceResponse>")) << request;
  }
  EXPECT_EQ(device_.asked, 4);
  const std::vector<std::string> log = Log();
  // Four requests give eight entries. The empty request is logged as its header with nothing after
  // it.
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[0], "收到消息: \r\n");
  EXPECT_EQ(log[1], "返回结果: \r\n<PoliceResponse>" + kSampleGuestXml + "</PoliceResponse>");
  EXPECT_EQ(log[2], "收到消息: \r\nnot xml at all <");
}

TEST_F(PoliceHandlerTest, AByteOrderMarkInFrontIsNotLogged) {
  // The UTF-8 byte order mark is dropped before logging, and the reply is the same as without it.
  EXPECT_EQ(Exchange("\xEF\xBB\xBF<PoliceRequest/>"), WithNul(kEmptyReply));
  EXPECT_EQ(Log(), (std::vector<std::string>{"收到消息: \r\n<PoliceRequest/>", "返回结果: \r\n" + kEmptyReply}));
}

TEST_F(PoliceHandlerTest, SalutationIsTheGenderCodePlusOne) {
  struct Case {
    std::string gender;
    std::string salutation;
  };
  // 2147483647 plus one gives 2147483648, so the sum does not wrap to a negative number.
  const std::vector<Case> cases{{"1", "2"}, {"0", "1"}, {"-1", "0"}, {"2147483647", "2147483648"}};
  for (const Case& c : cases) {
    device_.SetGuest(GuestWithGender(c.gender));
    const std::string reply = Exchange("");
    const std::string element = "<GenderID>" + c.gender + "</GenderID><SalutationID>" + c.salutation +
                                "</SalutationID><CountryCode>";
    EXPECT_NE(reply.find(element), std::string::npos) << c.gender << ": " << reply;
  }
}

// A gender code that is no decimal integer cannot be answered: the
// connection ends without a reply and no reply line is logged.
TEST_F(PoliceHandlerTest, GenderCodeThatIsNoIntegerEndsTheConnectionWithoutReply) {
  // Each value is rejected, including "2147483648", one past the largest 32-bit integer. Only the
  // request lines are logged, one for each of the nine values.
  for (const std::string gender : {"M", "", "1.0", " 1", "1 ", "+-1", "0x1", "2147483648", "男"}) {
    device_.SetGuest(GuestWithGender(gender));
    EXPECT_EQ(Exchange("<q/>"), "") << "'" << gender << "'";
  }
  for (const std::string& entry : Log()) EXPECT_EQ(entry, "收到消息: \r\n<q/>");
  EXPECT_EQ(Log().size(), 9u);
}

TEST_F(PoliceHandlerTest, MarkupInGuestFieldsIsSentUnescaped) {
  TGuestInfo guest = SampleGuest();
  guest.Address = "A&B <East>";
  device_.SetGuest(guest);
  EXPECT_NE(Exchange("").find("<Address>A&B <East></Address>"), std::string::npos);
}

TEST_F(PoliceHandlerTest, ChineseTextsTravelAsUtf8AndStandInTheLogInCodePage936) {
  TGuestInfo guest = SampleGuest();
  guest.Name = "张三";
  guest.Address = "北京";
  device_.SetGuest(guest);
  // The request itself holds Chinese text, so the log is checked for it too.
  const std::string reply = Exchange("<查询/>");
  // 张 E5 BC A0, 三 E4 B8 89; 北 E5 8C 97, 京 E4 BA AC.
  EXPECT_NE(reply.find("<Name>\xE5\xBC\xA0\xE4\xB8\x89</Name>"), std::string::npos);
  EXPECT_NE(reply.find("<Address>\xE5\x8C\x97\xE4\xBA\xAC</Address>"), std::string::npos);
  EXPECT_EQ(reply.back(), '\0');

  const std::string raw = RawLog();
  // 张三 in code page 936 is D5 C5 C8 FD; 查询 is B2 E9 D1 AF.
  EXPECT_NE(raw.find("<Name>\xD5\xC5\xC8\xFD</Name>"), std::string::npos);
  EXPECT_NE(raw.find("<\xB2\xE9\xD1\xAF/>"), std::string::npos);
  EXPECT_EQ(raw.find("\xE5\xBC\xA0"), std::string::npos) << "the log holds no UTF-8";
}

TEST_F(PoliceHandlerTest, CharactersCodePage936LacksBecomeQuestionMarksInReplyAndLog) {
  TGuestInfo guest = SampleGuest();
  // A four-byte UTF-8 character follows 张, and code page 936 has no code for it.
  guest.Name = "张\xF0\x9F\x98\x80";
  device_.SetGuest(guest);
  EXPECT_NE(Exchange("").find("<Name>\xE5\xBC\xA0?</Name>"), std::string::npos);
  // Entry 1 is the reply line, read back as text.
  EXPECT_NE(Log().at(1).find("<Name>张?</Name>"), std::string::npos);
}

// With no police device the service answers as it does with no guest.
TEST_F(PoliceHandlerTest, WithoutADeviceTheEmptyDocumentIsSent) {
  // Restarts the server with no device, so device_ is never asked.
  ServeWith(nullptr);
  EXPECT_EQ(Exchange(R"(<r type="x"/>)"), WithNul(kEmptyReply));
  EXPECT_EQ(Log().back(), "返回结果: \r\n" + kEmptyReply);
  EXPECT_EQ(device_.asked, 0);
}

TEST(PoliceGuestText, GuestToXmlIsTheTwelveElementsInOrder) {
  EXPECT_EQ(GuestToXml(SampleGuest()), kSampleGuestXml);
  // A gender code that is no integer throws EConvertError, which is why such a guest ends the
  // connection without a reply.
  EXPECT_THROW(GuestToXml(GuestWithGender("F")), text::EConvertError);
}

TEST(PoliceGuestText, ReplyThatCannotBeSentIsLostButLogged) {
  test::TempDir dir;
  storage::TLogFile log(dir / "x.LOG");
  // No memo and no device, because SendGuest is called directly with the guest.
  TPoliceMessageHandler handler(nullptr, TPoliceServices{log, nullptr});
  CapturedConnection gone;
  gone.refuse = true;
  EXPECT_NO_THROW(handler.SendGuest(gone, SampleGuest()));
  // One send is attempted and refused without an exception, and the reply is logged even though it
  // never left.
  EXPECT_EQ(gone.writes, 1);
  EXPECT_EQ(test::ReadLogEntries(dir / "x.LOG"),
            (std::vector<std::string>{"返回结果: \r\n<PoliceResponse>" + kSampleGuestXml + "</PoliceResponse>"}));
}

}  // namespace
}  // namespace vqtm::server
