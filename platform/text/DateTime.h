// The service's date-time value and the Delphi-style texts it is written as
// and read from (card times, log stamps, database columns, request fields).
//
// A date-time is a plain double: whole days since 1899-12-30 with the time of
// day as the fraction, in local time, so that "an hour earlier" is `- 1.0/24`
// and a value read back from an old database compares as it always did. The
// value 0 stands for "no time stored". Before 1899-12-30 the days count down
// while the fraction still counts the time of day forward (-1.25 is
// 1899-12-29 06:00), as in the system this replaces.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vqtm::text {

using TDateTime = double;

// The formats the service fixes for the whole run, whatever the machine's
// regional settings say. Request dates and times are read with them.
inline constexpr char DateSeparator = '-';
inline constexpr char TimeSeparator = ':';
inline constexpr std::string_view ShortDateFormat = "yyyy-MM-dd";
inline constexpr std::string_view LongTimeFormat = "hh:mm:ss";

// The years a date-time text has four digits for; the service reads and
// writes no value outside them.
inline constexpr int MinYear = 1;
inline constexpr int MaxYear = 9999;

// A text or set of fields that is not a date-time.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DateTimeParts {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  bool operator==(const DateTimeParts&) const = default;
};

// The current local time, or the time of the clock installed by SetClock.
TDateTime Now();

// Replaces the clock behind Now() for the whole process (tests); an empty
// function restores the system clock.
void SetClock(std::function<TDateTime()> clock);

// Installs a clock for the life of the object.
class ScopedClock {
 public:
  explicit ScopedClock(std::function<TDateTime()> clock) { SetClock(std::move(clock)); }
  ~ScopedClock() { SetClock({}); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

// Nothing when a field is out of range (year 1..9999, a day the month lacks,
// hour 0..23, minute and second 0..59, millisecond 0..999).
std::optional<TDateTime> TryEncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0,
                                           int second = 0, int millisecond = 0);
// As TryEncodeDateTime, but throws EConvertError for an invalid field.
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         int millisecond = 0);

// Splits a value into its fields, rounded to the nearest millisecond.
DateTimeParts DecodeDateTime(TDateTime value);

// Moves a value by whole minutes (negative for earlier).
TDateTime IncMinute(TDateTime value, int64_t minutes = 1);

// Formats a value by a Delphi-style pattern; letters in either case:
//   yy / yyyy    two- / four-digit year (one or two y's give two digits)
//   m / mm       month without / with a leading zero, but minutes when the
//                last letter token before them was an hour ("yymmddhhmm")
//   d / dd       day;  h / hh  hour (24-hour clock);  n / nn  minute;  s / ss  second
//   '/'          the date separator; ':' the time separator
//   "..." '...'  literal text; any other character stands for itself.
// Month and day names, AM/PM, milliseconds and the compound tokens (c, t, ...)
// are not used by the service and are refused with std::invalid_argument
// rather than formatted differently from what a reader would expect.
std::string FormatDateTime(std::string_view pattern, TDateTime value);

// Reads "yyyy-MM-dd" optionally followed by one or more blanks and
// "hh:mm" or "hh:mm:ss" (month, day, hour, minute and second of one or two
// digits, a four-digit year, blanks around the whole allowed). Nothing for
// any other text and for a date or time that does not exist.
std::optional<TDateTime> TryStrToDateTime(std::string_view text);
// As TryStrToDateTime, but throws EConvertError "'<text>' is not a valid date and time".
TDateTime StrToDateTime(std::string_view text);

}  // namespace vqtm::text
