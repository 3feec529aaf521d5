/*
 * Drives the member-card message handler through a loopback server with a scripted member device,
 * and checks the XML reply, the log lines and the calls the device received. Requests are built
 * from children named only by position, since the handler reads them by position alone. Reply
 * renders the full response, trailing NUL included, so replies are compared byte for byte. The
 * fixture serves a fresh handler bound to the test device, and ServeWith(nullptr) swaps in one
 * without a device. Standalone tests cover how the response serialises, a send that fails, and the
 * strict integer parser behind the channel and flag children.
 */
#include "service/server/MemberMessageHandlerUnit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "service/member/TestMember.h"
#include "service/police/ModeServerFixture.h"

namespace vqtm::server {
namespace {

using MemberMessageHandlerUnit::TResponse;
using test::WithNul;

using WriteCall = test::MemberWriteCall;
using ReadCall = test::MemberReadCall;
using test::TestMember;

// Every element is present even when empty, in a fixed order with the password last; WithNul adds
// the NUL the server sends after each reply, as the ToXml test further down shows.
std::string Reply(const std::string& code, const std::string& message, const std::string& cardNo,
                  const std::string& expire = "", const std::string& guest = "", const std::string& score = "",
                  const std::string& password = "") {
  return WithNul("<DoorResponse><RequestID></RequestID><ResultCode>" + code + "</ResultCode><ResultMessage>" +
                 message + "</ResultMessage><CardNo>" + cardNo + "</CardNo><ExpireDate>" + expire +
                 "</ExpireDate><GuestName>" + guest + "</GuestName><Score>" + score + "</Score><Password>" +
                 password + "</Password></DoorResponse>");
}

// A request of the given type whose children hold the given texts, each
// under a name of its own (the handler reads them by position only).
std::string Request(const std::string& type, const std::vector<std::string>& children) {
  // For example, Request("ReadMemberCard", {"", "1"}) gives <MemberRequest
  // type="ReadMemberCard"><c0></c0><c1>1</c1></MemberRequest>.
  std::string xml = "<MemberRequest type=\"" + type + "\">";
  for (std::size_t i = 0; i < children.size(); ++i) {
    const std::string name = "c" + std::to_string(i);
    xml += "<" + name + ">" + children[i] + "</" + name + ">";
  }
  return xml + "</MemberRequest>";
}

std::string WriteRequest(std::vector<std::string> children) { return Request("WriteMemberCard", children); }
std::string ReadRequest(std::vector<std::string> children) { return Request("ReadMemberCard", children); }

class MemberHandlerTest : public test::ModeServerTest {
 protected:
  void SetUp() override { ServeWith(&device_); }
  void ServeWith(device::TBaseMember* device) {
    // The handler factory captures the device pointer as given, so a null device reaches the
    // handler unchanged, while the memo and log are the fixture's own and are shared by every
    // handler it builds.
    Serve([this, device] { return std::make_unique<TMemberMessageHandler>(&memo_, TMemberServices{log_, device}); });
  }
  TestMember device_;
};

TEST_F(MemberHandlerTest, WriteWithFiveChildrenUsesTheHotelChannel) {
  const std::string request = WriteRequest({"head", "M0001", "second", "third", "fourth"});
  // The first child never reaches the device: the second becomes the card number and the third to
  // fifth the three texts, and with no sixth child the channel is -1.
  EXPECT_EQ(Exchange(request), Reply("200", "写卡成功", "M0001"));
  EXPECT_EQ(device_.writes, (std::vector<WriteCall>{{"M0001", "second", "third", "fourth", -1}}));
  EXPECT_EQ(Log(), (std::vector<std::string>{"收到消息: \r\n" + request, "写卡成功,卡号为:M0001"}));
  EXPECT_TRUE(memo_.lines.empty()) << "member requests leave no trace in the window";
}

TEST_F(MemberHandlerTest, WriteTakesTheChannelFromASixthChild) {
  struct Case {
    std::string sixth;
    int32_t channel;
  };
  // A channel is taken only from a whole decimal integer; a word, an empty text or "11.0" all fall
  // back to -1, which is the same as sending "-1".
  const std::vector<Case> cases{{"11", 11}, {"-1", -1}, {"7", 7}, {"card", -1}, {"", -1}, {"11.0", -1}};
  for (const Case& c : cases) {
    device_.writes.clear();
    EXPECT_EQ(Exchange(WriteRequest({"", "M2", "a", "b", "c", c.sixth})), Reply("200", "写卡成功", "M2"));
    ASSERT_EQ(device_.writes.size(), 1u) << c.sixth;
    EXPECT_EQ(device_.writes[0].Channel, c.channel) << "'" << c.sixth << "'";
  }
}

TEST_F(MemberHandlerTest, FailedWriteRepliesTheRequestedCardNumber) {
  device_.writeAnswer = false;
  // A failed write still echoes the card number from the request, now under code 500, and logs it
  // on the failure line.
  EXPECT_EQ(Exchange(WriteRequest({"", "M0002", "", "", ""})), Reply("500", "写卡失败", "M0002"));
  EXPECT_EQ(Log().back(), "写卡失败,卡号为:M0002");
}

TEST_F(MemberHandlerTest, ReadFlagIsTrueOnlyForOne) {
  struct Case {
    std::string flag;
    bool value;
  };
  // Only the integer 1 reads as true; 0, 2 and -1 all read as false, and the device returns the
  // same card either way.
  for (const Case& c : {Case{"1", true}, Case{"0", false}, Case{"2", false}, Case{"-1", false}}) {
    device_.reads.clear();
    EXPECT_EQ(Exchange(ReadRequest({"", c.flag})),
              Reply("200", "读卡成功", "NO881234", "2025-12-31", "张三", "1200", "Pw-7f3k"));
    EXPECT_EQ(device_.reads, (std::vector<ReadCall>{{c.value, -1}})) << c.flag;
  }
}

TEST_F(MemberHandlerTest, ReadFlagThatIsNoIntegerEndsTheConnectionWithoutReply) {
  for (const std::string flag : {"one", "", "1.0", " 1", "true"}) {
    const std::string request = ReadRequest({"", flag, "11"});
    // A flag that IntegerValue rejects ends the exchange with no reply and no call to the device;
    // only the receipt line is logged, which is why the last entry is checked.
    EXPECT_EQ(Exchange(request), "") << "'" << flag << "'";
    EXPECT_EQ(Log().back(), "收到消息: \r\n" + request);
  }
  EXPECT_TRUE(device_.reads.empty());
}

TEST_F(MemberHandlerTest, ReadTakesTheChannelFromAThirdChild) {
  struct Case {
    std::vector<std::string> children;
    int32_t channel;
  };
  // A third child that is missing or not an integer gives channel -1, and any children after the
  // third are ignored.
  const std::vector<Case> cases{
      {{"", "1"}, -1}, {{"", "1", "11"}, 11}, {{"", "1", "alliance"}, -1}, {{"", "1", "3", "ignored"}, 3}};
  for (const Case& c : cases) {
    device_.reads.clear();
    Exchange(ReadRequest(c.children));
    EXPECT_EQ(device_.reads, (std::vector<ReadCall>{{true, c.channel}})) << c.children.size();
  }
}

// Only ASCII letters and digits of the device's card number reach the reply
// and the log; blanks, punctuation and Chinese characters are dropped.
TEST_F(MemberHandlerTest, ReadCardNumberKeepsLettersAndDigitsOnly) {
  struct Case {
    std::string fromDevice;
    std::string replied;
  };
  const std::vector<Case> cases{{"NO. 88-1234", "NO881234"}, {"会员 卡 ", ""}, {"卡A1号b2", "A1b2"}};
  for (const Case& c : cases) {
    device_.card.CardNo = c.fromDevice;
    EXPECT_EQ(Exchange(ReadRequest({"", "0"})),
              Reply("200", "读卡成功", c.replied, "2025-12-31", "张三", "1200", "Pw-7f3k"));
    // The read's log line uses a full-width comma and colon, unlike the write's ASCII ones, so it
    // is matched character for character.
    EXPECT_EQ(Log().back(), "读卡成功，卡号为：" + c.replied);
  }
}

TEST_F(MemberHandlerTest, FailedReadRepliesEveryOtherElementEmpty) {
  device_.readAnswer = false;
  // After a failed read the card number is empty too, since a read request carries no card number
  // to echo.
  EXPECT_EQ(Exchange(ReadRequest({"", "1"})), Reply("500", "读卡失败", ""));
  EXPECT_EQ(Log().back(), "读卡失败");
}

// The password travels in the reply and nowhere else.
TEST_F(MemberHandlerTest, ThePasswordIsNeverLogged) {
  device_.card.Password = "S3cretPw";
  EXPECT_NE(Exchange(ReadRequest({"", "1"})).find("<Password>S3cretPw</Password></DoorResponse>"),
            std::string::npos);
  EXPECT_EQ(RawLog().find("S3cretPw"), std::string::npos);
  // Checking that the log is not empty keeps the absence check from passing on a log that was
  // never written.
  EXPECT_FALSE(RawLog().empty());
}

TEST_F(MemberHandlerTest, ChineseTextsReachThePeerAsTheirExactUtf8Bytes) {
  device_.card.GuestName = "李四";
  const std::string reply = Exchange(ReadRequest({"", "1"}));
  // 读卡成功: E8 AF BB  E5 8D A1  E6 88 90  E5 8A 9F; 李四: E6 9D 8E  E5 9B 9B.
  EXPECT_NE(reply.find("<ResultMessage>\xE8\xAF\xBB\xE5\x8D\xA1\xE6\x88\x90\xE5\x8A\x9F</ResultMessage>"),
            std::string::npos);
  EXPECT_NE(reply.find("<GuestName>\xE6\x9D\x8E\xE5\x9B\x9B</GuestName>"), std::string::npos);
  // Exactly one NUL, at the end, shows that the UTF-8 texts carry no embedded NUL and that the
  // terminator is not doubled.
  EXPECT_EQ(reply.find('\0'), reply.size() - 1) << "one NUL, at the end";

  device_.writes.clear();
  // 写卡成功: E5 86 99  E5 8D A1  E6 88 90  E5 8A 9F.
  const std::string written = Exchange(WriteRequest({"", "会员1", "", "", ""}));
  EXPECT_NE(written.find("<ResultMessage>\xE5\x86\x99\xE5\x8D\xA1\xE6\x88\x90\xE5\x8A\x9F</ResultMessage>"
                         "<CardNo>\xE4\xBC\x9A\xE5\x91\x98"
                         "1</CardNo>"),
            std::string::npos);
  ASSERT_EQ(device_.writes.size(), 1u);
  // The device gets the card number in UTF-8 unchanged; only the log converts it, as the next
  // check shows.
  EXPECT_EQ(device_.writes[0].CardNo, "会员1");
  // The log holds code page 936: 会员 is BB E1 D4 B1.
  EXPECT_NE(RawLog().find("\xBB\xE1\xD4\xB1"
                          "1"),
            std::string::npos);
}

TEST_F(MemberHandlerTest, WithoutADeviceBothOperationsFail) {
  // Rebuilding the server replaces the handler that SetUp bound to the test device; without a
  // device both operations answer 500, as a failure of the device would.
  ServeWith(nullptr);
  EXPECT_EQ(Exchange(WriteRequest({"", "M3", "", "", ""})), Reply("500", "写卡失败", "M3"));
  EXPECT_EQ(Exchange(ReadRequest({"", "1"})), Reply("500", "读卡失败", ""));
  EXPECT_EQ(Log().back(), "读卡失败");
}

// A raw request, and whether the handler should serve it; all served cases are reads with flag 1.
struct TypeCase {
  const char* name;
  std::string request;
  bool served;
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class MemberTypeCases : public MemberHandlerTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(MemberTypeCases, MatchTheAttributeNameInAnyCaseAndTheValueExactly) {
  const TypeCase& c = GetParam();
  const std::string reply = Exchange(c.request);
  if (c.served) {
    EXPECT_EQ(reply, Reply("200", "读卡成功", "NO881234", "2025-12-31", "张三", "1200", "Pw-7f3k"));
  } else {
    // An unserved request gets no reply and causes no device call; it leaves only its receipt line
    // in the log.
    EXPECT_EQ(reply, "");
    EXPECT_TRUE(device_.reads.empty());
    EXPECT_TRUE(device_.writes.empty());
    EXPECT_EQ(Log(), (std::vector<std::string>{"收到消息: \r\n" + c.request}));
  }
}

// The attribute name matches in any case and blanks around the value are trimmed, but the value
// itself must match exactly. A declaration, a comment or a byte order mark before the root is
// accepted; text before the root or a second element after it is not. Too few children for the
// type also leaves a request unserved.
INSTANTIATE_TEST_SUITE_P(
    Types, MemberTypeCases,
    ::testing::Values(TypeCase{"Exact", R"(<m type="ReadMemberCard"><a/><b>1</b></m>)", true},
                      TypeCase{"BlanksAround", "<m type=\" ReadMemberCard\t\"><a/><b>1</b></m>", true},
                      TypeCase{"AttributeNameUpperCase", R"(<m TYPE="ReadMemberCard"><a/><b>1</b></m>)", true},
                      TypeCase{"ValueLowerCase", R"(<m type="readmembercard"><a/><b>1</b></m>)", false},
                      TypeCase{"DoorlockType", R"(<m type="ReadCard"><a/><b>1</b></m>)", false},
                      TypeCase{"NoType", R"(<m><a/><b>1</b></m>)", false},
                      TypeCase{"Empty", "", false},
                      TypeCase{"NoXml", "ReadMemberCard", false},
                      TypeCase{"DeclarationAndComment",
                               R"(<?xml version="1.0"?><!-- c --><m type="ReadMemberCard"><a/><b>1</b></m>)", true},
                      TypeCase{"ByteOrderMarkInFront",
                               "\xEF\xBB\xBF<?xml version=\"1.0\"?><m type=\"ReadMemberCard\"><a/><b>1</b></m>", true},
                      TypeCase{"TextBeforeTheRoot", R"(junk<m type="ReadMemberCard"><a/><b>1</b></m>)", false},
                      TypeCase{"SecondElementAfterTheRoot", R"(<m type="ReadMemberCard"><a/><b>1</b></m><n/>)",
                               false},
                      TypeCase{"WriteLacksFourthText", WriteRequest({"", "M1", "a", "b"}), false},
                      TypeCase{"WriteWithoutChildren", WriteRequest({}), false},
                      TypeCase{"ReadLacksFlag", ReadRequest({""}), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemberResponse, ToXmlPutsThePasswordLast) {
  TResponse response;
  // ToXml adds no NUL, which is why one is appended before comparing with the all-empty Reply.
  EXPECT_EQ(response.ToXml() + std::string(1, '\0'), Reply("", "", ""));
  // In the aggregate the password comes fifth, right after the card number, yet ToXml writes it
  // after the score.
  response = {"", "200", "读卡成功", "A1", "pw", "2025-01-01", "Wang", "10"};
  EXPECT_EQ(response.ToXml(),
            "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>读卡成功"
            "</ResultMessage><CardNo>A1</CardNo><ExpireDate>2025-01-01</ExpireDate><GuestName>Wang</GuestName>"
            "<Score>10</Score><Password>pw</Password></DoorResponse>");
}

TEST(MemberResponse, ReplyThatCannotBeSentIsLost) {
  class Gone : public TConnection {
   public:
    void Write(std::string_view) override {
      ++writes;
      throw std::runtime_error("Broken pipe");
    }
    int writes = 0;
  } gone;
  // SendResponse swallows the exception from the write after exactly one attempt, and makes no
  // second one.
  EXPECT_NO_THROW(TMemberMessageHandler::SendResponse(gone, TResponse{}));
  EXPECT_EQ(gone.writes, 1);
}

TEST(MemberIntegerValue, WholeDecimalIntegersOnly) {
  struct Case {
    std::string text;
    std::optional<int32_t> value;
  };
  // An optional minus followed by decimal digits is accepted across the whole int32 range, leading
  // zeros included; one past the maximum, surrounding blanks, a fraction, a hex prefix or a lone
  // minus give no value.
  const std::vector<Case> cases{{"0", 0},           {"11", 11},          {"-1", -1},
                                {"007", 7},         {"2147483647", 2147483647},
                                {"-2147483648", INT32_MIN},              {"2147483648", std::nullopt},
                                {"", std::nullopt}, {"-", std::nullopt}, {"1a", std::nullopt},
                                {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1.0", std::nullopt},
                                {"0x1", std::nullopt}, {"word", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(IntegerValue(c.text), c.value) << "'" << c.text << "'";
}

}  // namespace
}  // namespace vqtm::server
