/*
 * Checks IsWellFormedUtf8 and DecodeRequestText on the same bytes. Well-formed UTF-8 passes on
 * with one leading byte-order mark dropped, and malformed input becomes an empty string rather
 * than a partial text.
 */
#include "service/server/RequestText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vqtm::server {
namespace {

// decoded is set only where the result differs from bytes; otherwise value_or falls back to bytes.
struct TextCase {
  const char* name;
  std::string bytes;
  bool wellFormed;
  // What the handler gets, where it is not the bytes as they stand.
  std::optional<std::string> decoded = std::nullopt;
};

class RequestTextCases : public ::testing::TestWithParam<TextCase> {};

TEST_P(RequestTextCases, KeepsWellFormedUtf8AndEmptiesTheRest) {
  const TextCase& c = GetParam();
  EXPECT_EQ(IsWellFormedUtf8(c.bytes), c.wellFormed);
  // For malformed input the expected result is empty whatever decoded holds;
  // BrokenAfterAByteOrderMark, for example, expects "" although its first three bytes form a valid
  // mark.
  EXPECT_EQ(DecodeRequestText(c.bytes), c.wellFormed ? c.decoded.value_or(c.bytes) : std::string());
}

// Malformed cases cover truncated sequences, stray continuation bytes, overlong forms, a
// surrogate, a value past the last code point and an invalid lead byte. In
// TwoByteOrderMarksInFront the second mark is kept.
INSTANTIATE_TEST_SUITE_P(
    Utf8, RequestTextCases,
    ::testing::Values(
        TextCase{"Empty", "", true},
        TextCase{"Ascii", "<DoorRequest type=\"ReadCard\"/>", true},
        TextCase{"Chinese", "<a>张三 注销卡成功 </a>", true},
        TextCase{"TwoByte", "caf\xC3\xA9", true},
        TextCase{"FourByte", "\xF0\x9F\x98\x80", true},
        TextCase{"LastCodePoint", "\xF4\x8F\xBF\xBF", true},
        TextCase{"LeadWithoutContinuation", "<a>\xE5" "A\x89</a>", false},
        TextCase{"CutShortAtEnd", "<a>\xE5\xBC", false},
        TextCase{"TwoByteCutShort", "abc\xC3", false},
        TextCase{"StrayContinuation", "a\x80" "b", false},
        TextCase{"OverlongSlash", "\xC0\xAF", false},
        TextCase{"OverlongThreeByte", "\xE0\x80\xAF", false},
        TextCase{"Surrogate", "\xED\xA0\x80", false},
        TextCase{"AboveLastCodePoint", "\xF4\x90\x80\x80", false},
        TextCase{"InvalidLead", "\xFF", false},
        TextCase{"Cp936Bytes", "\xD7\xA2\xCF\xFA", false},
        // A byte-order mark in front is dropped; one anywhere else is kept.
        TextCase{"ByteOrderMarkInFront", "\xEF\xBB\xBF<a/>", true, "<a/>"},
        TextCase{"ByteOrderMarkAlone", "\xEF\xBB\xBF", true, ""},
        TextCase{"TwoByteOrderMarksInFront", "\xEF\xBB\xBF\xEF\xBB\xBF<a/>", true, "\xEF\xBB\xBF<a/>"},
        TextCase{"ByteOrderMarkAfterWhiteSpace", " \xEF\xBB\xBF<a/>", true},
        TextCase{"ByteOrderMarkInside", "<a>\xEF\xBB\xBF</a>", true},
        TextCase{"BrokenAfterAByteOrderMark", "\xEF\xBB\xBF<a>\xE5</a>", false},
        TextCase{"ByteOrderMarkCutShort", "\xEF\xBB<a/>", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vqtm::server
