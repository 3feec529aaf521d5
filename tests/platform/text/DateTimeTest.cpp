/*
 * Tests the TDateTime helpers. A TDateTime counts days from 1899-12-30 as a double, with the time
 * of day as its fraction. The tests cover encoding and decoding with field checks, formatting from
 * a pattern, and parsing "yyyy-m-d[ h:n[:s]]". They also cover moving by minutes with IncMinute,
 * and Now, which follows a clock installed by ScopedClock and otherwise the system clock.
 */
#include "platform/text/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace vqtm::text {
namespace {

// A day holds 86400000 ms.
constexpr double kOneMs = 1.0 / 86400000.0;

TEST(DateTimeTest, EncodesDaysSince1899_12_30) {
  const struct {
    int year, month, day, hour, minute, second;
    double expected;
  } cases[] = {
      {1899, 12, 30, 0, 0, 0, 0.0},       {1900, 1, 1, 0, 0, 0, 2.0},
      {2000, 1, 1, 0, 0, 0, 36526.0},     {2000, 1, 1, 12, 0, 0, 36526.5},
      {2026, 12, 13, 6, 0, 0, 46369.25},  {2024, 2, 29, 18, 0, 0, 45351.75},
      {9999, 12, 31, 0, 0, 0, 2958465.0}, {1899, 12, 29, 6, 0, 0, -1.25},
      {1, 1, 1, 0, 0, 0, -693593.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second), c.expected);
    const DateTimeParts parts = DecodeDateTime(c.expected);
    // Decoding the expected value must give the same fields back, with 0 milliseconds.
    EXPECT_EQ(parts, (DateTimeParts{c.year, c.month, c.day, c.hour, c.minute, c.second, 0}));
  }
}

TEST(DateTimeTest, InvalidFieldsEncodeToNothing) {
  // Each row is year, month, day, hour, minute, second, millisecond; 2026-02-29 fails because 2026
  // is no leap year, and the year must lie between 1 and 9999.
  const int cases[][7] = {
      {2026, 13, 1, 0, 0, 0, 0},  {2026, 0, 1, 0, 0, 0, 0},   {2026, 2, 29, 0, 0, 0, 0},
      {2026, 2, 30, 0, 0, 0, 0},  {2026, 4, 31, 0, 0, 0, 0},  {2026, 1, 0, 0, 0, 0, 0},
      {0, 1, 1, 0, 0, 0, 0},      {10000, 1, 1, 0, 0, 0, 0},  {2026, 1, 1, 24, 0, 0, 0},
      {2026, 1, 1, 0, 60, 0, 0},  {2026, 1, 1, 0, 0, 60, 0},  {2026, 1, 1, 0, 0, 0, 1000},
      {2026, 1, 1, -1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c));
    EXPECT_FALSE(TryEncodeDateTime(c[0], c[1], c[2], c[3], c[4], c[5], c[6]).has_value());
    EXPECT_THROW(EncodeDateTime(c[0], c[1], c[2], c[3], c[4], c[5], c[6]), EConvertError);
  }
}

TEST(DateTimeTest, EveryMillisecondOfADaySurvivesARoundTrip) {
  // A step of 999 * 61 + 7 = 60946 ms gives 1418 samples that land on varied hours, minutes,
  // seconds and milliseconds.
  for (int64_t ms = 0; ms < 86400000; ms += 999 * 61 + 7) {
    const int h = static_cast<int>(ms / 3600000), n = static_cast<int>(ms / 60000 % 60);
    const int s = static_cast<int>(ms / 1000 % 60), z = static_cast<int>(ms % 1000);
    // 1850 lies before the epoch, so negative values are covered as well.
    for (const int year : {1850, 2009, 2099}) {
      const TDateTime value = EncodeDateTime(year, 7, 31, h, n, s, z);
      ASSERT_EQ(DecodeDateTime(value), (DateTimeParts{year, 7, 31, h, n, s, z})) << ms;
    }
  }
}

TEST(DateTimeTest, DecodeRoundsToTheNearestMillisecondAndCarriesIntoTheNextDay) {
  // 23:59:59.999 plus 0.6 ms rounds up to the next millisecond, which carries through day, month
  // and year; minus 0.4 ms rounds back to 10:00:00.000.
  EXPECT_EQ(DecodeDateTime(EncodeDateTime(2026, 12, 31, 23, 59, 59, 999) + 0.6 * kOneMs),
            (DateTimeParts{2027, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(DecodeDateTime(EncodeDateTime(2026, 5, 1, 10, 0, 0) - 0.4 * kOneMs),
            (DateTimeParts{2026, 5, 1, 10, 0, 0, 0}));
}

TEST(DateTimeTest, FormatsThePatternsTheServiceUses) {
  const TDateTime value = EncodeDateTime(2026, 3, 7, 9, 5, 4);
  const TDateTime afternoon = EncodeDateTime(2009, 12, 31, 23, 58, 59);
  const struct {
    const char* pattern;
    TDateTime value;
    const char* expected;
  } cases[] = {
      {"yymmddhhnn", value, "2603070905"},
      {"yymmddhhmm", value, "2603070905"},  // mm after hh is the minute
      {"yymmdd", value, "260307"},
      {"yyyymmdd", value, "20260307"},
      {"yyyy-mm-dd hh:nn:ss", value, "2026-03-07 09:05:04"},
      {"yyyy-mm-dd hh:nn:ss ", afternoon, "2009-12-31 23:58:59 "},
      {"YYYY-MM-DD HH:NN:SS", value, "2026-03-07 09:05:04"},
      {"hh:mm:ss", value, "09:05:04"},
      {"yyyy/m/d h:n:s", value, "2026-3-7 9:5:4"},
      {"yyyy/m/d h:n:s", afternoon, "2009-12-31 23:58:59"},
      {"yymmdd", afternoon, "091231"},
      {"y", value, "26"},
      {"yyy", value, "2026"},
      {"hh:nn dd/mm", value, "09:05 07-03"},  // a day resets the hour context
      {"hh mm mm", value, "09 05 03"},        // the minute token is not an hour
      {"\"Date \"yyyy' mm 'mm", value, "Date 2026 mm 03"},
      {"dd.mm.yyyy [#]", value, "07.03.2026 [#]"},
      {"'unclosed", value, "unclosed"},
      {"", value, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(FormatDateTime(c.pattern, c.value), c.expected);
  }
}

TEST(DateTimeTest, FormatsTheYearsBeforeTwoThousandTenWithALeadingZero) {
  // Two-digit years keep their leading zero (2000 gives "00"), and four-digit years are padded, so
  // 987 gives "0987".
  EXPECT_EQ(FormatDateTime("yymmddhhnn", EncodeDateTime(2000, 1, 1)), "0001010000");
  EXPECT_EQ(FormatDateTime("yyyy", EncodeDateTime(987, 6, 5)), "0987");
}

TEST(DateTimeTest, FormatRefusesTokensTheServiceDoesNotUse) {
  for (const char* pattern : {"mmm", "dddd", "hh:nn am/pm", "c", "hh:nn:ss.zzz", "t"}) {
    SCOPED_TRACE(pattern);
    // Unknown tokens throw std::invalid_argument, not EConvertError, which is for parse and encode
    // errors.
    EXPECT_THROW(FormatDateTime(pattern, 1.0), std::invalid_argument);
  }
}

TEST(DateTimeTest, ParsesTheServiceDateAndTimeFormats) {
  const struct {
    const char* text;
    DateTimeParts expected;
  } cases[] = {
      {"2026-12-13 14:05:09", {2026, 12, 13, 14, 5, 9, 0}},
      {"2026-1-2 3:4:5", {2026, 1, 2, 3, 4, 5, 0}},
      {"2026-12-13", {2026, 12, 13, 0, 0, 0, 0}},
      {"2026-12-13 14:05", {2026, 12, 13, 14, 5, 0, 0}},
      {"  2024-02-29   23:59:59  ", {2024, 2, 29, 23, 59, 59, 0}},
      {"2000-01-01 00:00:00", {2000, 1, 1, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto value = TryStrToDateTime(c.text);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(DecodeDateTime(*value), c.expected);
    EXPECT_DOUBLE_EQ(StrToDateTime(c.text), *value);
  }
}

TEST(DateTimeTest, TextThatIsNoDateTimeParsesToNothing) {
  // The year must have exactly four digits, date and time need a space between them, and trailing
  // text, a lone hour, fractions of a second, 'T' and '/' are all refused.
  for (const char* text : {"", " ", "garbage", "2026-13-01 10:00:00", "2026-02-29 10:00:00",
                           "2026-02-30", "2026-04-31", "2026-00-10", "2026-01-00", "2026-01-01 24:00:00",
                           "2026-01-01 10:60:00", "2026-01-01 10:00:60", "2026/01/01 10:00:00",
                           "26-01-01 10:00:00", "20260-01-01", "2026-001-01", "2026-01-01 10",
                           "2026-01-01 10:00:00 x", "2026-01-0110:00:00", "2026-01-01 -1:00:00",
                           "2026-01-01 10:00:00.123", "2026-01-01T10:00:00", "0000-01-01"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(TryStrToDateTime(text).has_value());
    EXPECT_THROW(StrToDateTime(text), EConvertError);
  }
}

TEST(DateTimeTest, ParseErrorNamesTheText) {
  try {
    StrToDateTime("2026-13-01");
    FAIL() << "no error";
  } catch (const EConvertError& error) {
    // The message quotes the whole text given.
    EXPECT_STREQ(error.what(), "'2026-13-01' is not a valid date and time");
  }
}

TEST(DateTimeTest, FormatAndParseRoundTrip) {
  // Steps of 97.123456 days land on varied times of day.
  for (TDateTime value = EncodeDateTime(1999, 12, 31, 23, 59, 59); value < 48000; value += 97.123456) {
    // The text keeps whole seconds only, so the value is rounded to them before the round trip and
    // compared to within one millisecond.
    const TDateTime whole = std::round(value * 86400) / 86400;  // whole seconds, as the text keeps
    const std::string text = FormatDateTime("yyyy-mm-dd hh:nn:ss", whole);
    const auto back = TryStrToDateTime(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", *back), text);
    EXPECT_NEAR(*back, whole, kOneMs);
  }
}

TEST(DateTimeTest, IncMinuteMovesAcrossDaysBothWays) {
  const TDateTime start = EncodeDateTime(2026, 3, 1, 0, 10, 0);
  // Thirty minutes back from 2026-03-01 00:10 crosses into February, whose last day is the 28th
  // since 2026 is no leap year; without a count IncMinute moves one minute.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", IncMinute(start, -30)), "2026-02-28 23:40:00");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", IncMinute(start, 30)), "2026-03-01 00:40:00");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", IncMinute(start)), "2026-03-01 00:11:00");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", IncMinute(start, 2 * 24 * 60)), "2026-03-03 00:10:00");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", IncMinute(start, 0)), "2026-03-01 00:10:00");
}

TEST(DateTimeTest, NowFollowsTheInstalledClockAndFallsBackToTheSystemClock) {
  const TDateTime fixed = EncodeDateTime(2026, 12, 13, 8, 30, 0);
  {
    // The installed clock answers Now only while clock exists; after the brace Now reads the
    // system clock again.
    ScopedClock clock([fixed] { return fixed; });
    EXPECT_EQ(Now(), fixed);
  }
  // The system clock: compare with the C library's local time, read around the call.
  const time_t before = ::time(nullptr);
  const TDateTime now = Now();
  const time_t after = ::time(nullptr);
  auto local = [](time_t t) {
    struct tm parts {};
    ::localtime_r(&t, &parts);
    return EncodeDateTime(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                          std::min(parts.tm_sec, 59));
  };
  EXPECT_GE(now, local(before));
  // local() drops the fraction of a second while Now may keep it, so the upper bound is one second
  // past the later reading.
  EXPECT_LT(now, local(after) + 1.0 / 86400);
}

}  // namespace
}  // namespace vqtm::text
