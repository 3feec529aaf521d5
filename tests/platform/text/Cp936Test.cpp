/*
 * Tests Utf8ToCp936 and Cp936ToUtf8. It round-trips fixed texts in both directions and checks that
 * each character or byte without a counterpart becomes a single '?'. It also converts a text far
 * longer than one conversion buffer and runs both functions from eight threads at once.
 */
#include "platform/text/Cp936.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vqtm::text {
namespace {

struct Pair {
  const char* utf8;
  std::string cp936;
};

// Code page 936 bytes of texts the service writes to its log and replies.
const Pair kPairs[] = {
    {"", ""},
    {"COM1 abc 123", "COM1 abc 123"},
    {"注销卡成功", "\xD7\xA2\xCF\xFA\xBF\xA8\xB3\xC9\xB9\xA6"},
    {"发卡成功,卡号为:", "\xB7\xA2\xBF\xA8\xB3\xC9\xB9\xA6,\xBF\xA8\xBA\xC5\xCE\xAA:"},
    {"房间(101)发卡失败", "\xB7\xBF\xBC\xE4(101)\xB7\xA2\xBF\xA8\xCA\xA7\xB0\xDC"},
    {"密码错误 ！", "\xC3\xDC\xC2\xEB\xB4\xED\xCE\xF3 \xA3\xA1"},
    {"收到消息: \r\n<x/>", "\xCA\xD5\xB5\xBD\xCF\xFB\xCF\xA2: \r\n<x/>"},
};

TEST(Cp936Test, ConvertsBothWays) {
  for (const auto& pair : kPairs) {
    SCOPED_TRACE(pair.utf8);
    EXPECT_EQ(Utf8ToCp936(pair.utf8), pair.cp936);
    EXPECT_EQ(Cp936ToUtf8(pair.cp936), pair.utf8);
  }
}

// A whole character, or each invalid byte, gives exactly one '?': the four-byte emoji gives one,
// not four.
TEST(Cp936Test, CharactersTheCodePageLacksBecomeOneQuestionMarkEach) {
  const struct {
    const char* utf8;
    const char* cp936;
  } cases[] = {
      {"卡\xF0\x9F\x98\x80号", "\xBF\xA8?\xBA\xC5"},    // emoji (outside the BMP)
      {"a\xF0\x9F\x98\x80\xF0\x9F\x98\x80z", "a??z"},    // two in a row
      {"\xE0\xB8\x81", "?"},                             // Thai letter
      {"\xD8\xB3x", "?x"},                               // Arabic letter
      {"ok\xFF\xFE", "ok??"},                            // bytes that are not UTF-8
      {"end\xE5\x8D", "end?"},                           // character cut short at the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cp936);
    EXPECT_EQ(Utf8ToCp936(c.utf8), c.cp936);
  }
}

TEST(Cp936Test, BytesThatAreNotCodePage936BecomeQuestionMarks) {
  EXPECT_EQ(Cp936ToUtf8("a\xFF" "b"), "a?b");
  EXPECT_EQ(Cp936ToUtf8("x\xB7"), "x?");  // lead byte without its trail byte
}

// Each round adds 7 UTF-8 bytes and 3 code page bytes, so 2000 rounds give 14000 bytes in and 6000
// out.
TEST(Cp936Test, LongTextCrossesTheConversionBuffer) {
  std::string utf8;
  std::string cp936;
  for (int i = 0; i < 2000; ++i) {
    utf8 += "卡\xF0\x9F\x98\x80";
    cp936 += "\xBF\xA8?";
  }
  EXPECT_EQ(Utf8ToCp936(utf8), cp936);
  // The emoji is lost as '?', so the way back is compared with the converted text converted back,
  // not with utf8.
  EXPECT_EQ(Cp936ToUtf8(cp936), Cp936ToUtf8(Utf8ToCp936(utf8)));
}

TEST(Cp936Test, ThreadsConvertWithoutDisturbingEachOther) {
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &failures] {
      // t % 5 picks pairs 2 to 6, the five that are not ASCII; threads 0 to 2 share their pair
      // with threads 5 to 7.
      const auto& pair = kPairs[2 + t % 5];
      for (int i = 0; i < 2000; ++i) {
        // Each thread counts into its own slot, so no two threads write the same int.
        if (Utf8ToCp936(pair.utf8) != pair.cp936 || Cp936ToUtf8(pair.cp936) != pair.utf8) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace vqtm::text
