/*
 * Converts between TDateTime day counts and calendar fields through std::chrono civil dates
 * shifted by the 1899-12-30 offset, and formats and parses texts with the fixed separators. Now
 * asks a clock that SetClock can replace under a mutex. The parse and encode paths both end in
 * TryEncodeDateTime, so a parsed text gets the same range checks as encoded fields.
 */
#include "platform/text/DateTime.h"

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace vqtm::text {
namespace {

constexpr int64_t kMsPerDay = 24LL * 60 * 60 * 1000;
// 1899-12-30 counted in days from 1970-01-01.
constexpr int64_t kEpochOffsetDays = 25569;

// Guards installedClock only; Now copies the function under the lock and calls it after releasing
// it, so a slow clock does not block SetClock.
std::mutex clockMutex;
std::function<TDateTime()> installedClock;

TDateTime SystemNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const time_t seconds = system_clock::to_time_t(now);
  // The milliseconds come from the same time point as the seconds, so the stamp does not mix two
  // readings.
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  struct tm local {};
  ::localtime_r(&seconds, &local);
  // tm_sec can be 60 on a leap second, which TryEncodeDateTime refuses; capping it at 59 keeps Now
  // from throwing.
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        std::min(local.tm_sec, 59), static_cast<int>(ms));
}

std::optional<int64_t> DaysOf(int year, int month, int day) {
  using namespace std::chrono;
  if (year < MinYear || year > MaxYear) return std::nullopt;
  const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  // ok() refuses days the month lacks, e.g. 2023-02-29; the explicit month and day tests also
  // refuse negative values that the unsigned casts would wrap.
  if (month < 1 || month > 12 || day < 1 || !date.ok()) return std::nullopt;
  // sys_days counts from 1970-01-01, so adding 25569 gives days from 1899-12-30: 1970-01-01 itself
  // becomes 25569.
  return sys_days(date).time_since_epoch().count() + kEpochOffsetDays;
}

// Appends `value` in decimal with at least `width` digits.
void AppendNumber(std::string& out, int value, int width) {
  std::string digits = std::to_string(value);
  // Shorter numbers get leading zeros; a number wider than width is written in full.
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Number of times the character at `pos` repeats (case-insensitively) from `pos` on.
size_t RunLength(std::string_view pattern, size_t pos) {
  size_t end = pos + 1;
  while (end < pattern.size() && Upper(pattern[end]) == Upper(pattern[pos])) ++end;
  return end - pos;
}

[[noreturn]] void Unsupported(std::string_view pattern) {
  throw std::invalid_argument("unsupported date-time pattern: " + std::string(pattern));
}

// Minimal cursor over a date-time text.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }
  size_t SkipBlanks() {
    const size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    return pos_ - start;
  }
  bool Take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // A number of `minDigits`..`maxDigits` decimal digits.
  std::optional<int> Number(size_t minDigits, size_t maxDigits) {
    int value = 0;
    size_t count = 0;
    while (pos_ < text_.size() && count < maxDigits && text_[pos_] >= '0' && text_[pos_] <= '9') {
      value = value * 10 + (text_[pos_] - '0');
      ++pos_;
      ++count;
    }
    if (count < minDigits) return std::nullopt;
    // A digit right after maxDigits fails the number, so "20231-..." is not read as year 2023
    // followed by a stray 1.
    if (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') return std::nullopt;
    return value;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

TDateTime Now() {
  std::function<TDateTime()> clock;
  {
    std::lock_guard lock(clockMutex);
    clock = installedClock;
  }
  // An empty function means no clock is installed, so the system time is used.
  return clock ? clock() : SystemNow();
}

void SetClock(std::function<TDateTime()> clock) {
  std::lock_guard lock(clockMutex);
  installedClock = std::move(clock);
}

std::optional<TDateTime> TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                                           int millisecond) {
  const auto days = DaysOf(year, month, day);
  if (!days || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999) {
    return std::nullopt;
  }
  // The time of day as a fraction, e.g. 06:00 is 21,600,000 ms / 86,400,000 = 0.25.
  const double time =
      static_cast<double>(((hour * 60LL + minute) * 60 + second) * 1000 + millisecond) / kMsPerDay;
  const auto date = static_cast<double>(*days);
  // Before the epoch the fraction is subtracted, so day -1 at 06:00 gives -1.25.
  return date < 0 ? date - time : date + time;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  if (auto value = TryEncodeDateTime(year, month, day, hour, minute, second, millisecond)) return *value;
  throw EConvertError("Invalid argument to date encode");
}

DateTimeParts DecodeDateTime(TDateTime value) {
  using namespace std::chrono;
  // Rounds to whole milliseconds first; for -1.25 this gives -108,000,000.
  const auto totalMs = static_cast<int64_t>(std::llround(value * kMsPerDay));
  // Division truncates toward zero, mirroring the encoding: -108,000,000 gives day -1 and a
  // remainder of -21,600,000, which made positive is 06:00.
  const int64_t days = totalMs / kMsPerDay;
  int64_t ms = std::llabs(totalMs % kMsPerDay);
  const year_month_day date{sys_days(std::chrono::days(days - kEpochOffsetDays))};
  DateTimeParts parts;
  parts.year = static_cast<int>(date.year());
  parts.month = static_cast<int>(static_cast<unsigned>(date.month()));
  parts.day = static_cast<int>(static_cast<unsigned>(date.day()));
  parts.millisecond = static_cast<int>(ms % 1000);
  ms /= 1000;
  parts.second = static_cast<int>(ms % 60);
  ms /= 60;
  parts.minute = static_cast<int>(ms % 60);
  parts.hour = static_cast<int>(ms / 60);
  return parts;
}

TDateTime IncMinute(TDateTime value, int64_t minutes) {
  // A minute is 1/1440 of a day, e.g. 90 minutes adds 0.0625.
  return value + static_cast<double>(minutes) / (24.0 * 60.0);
}

std::string FormatDateTime(std::string_view pattern, TDateTime value) {
  const DateTimeParts parts = DecodeDateTime(value);
  std::string out;
  char lastToken = 0;
  size_t pos = 0;
  while (pos < pattern.size()) {
    const char c = pattern[pos];
    // Quoted text is copied without its quotes; an unclosed quote takes the rest of the pattern.
    if (c == '"' || c == '\'') {
      const size_t close = pattern.find(c, pos + 1);
      const size_t end = close == std::string_view::npos ? pattern.size() : close;
      out.append(pattern.substr(pos + 1, end - pos - 1));
      pos = close == std::string_view::npos ? pattern.size() : close + 1;
      continue;
    }
    char token = Upper(c);
    const size_t count = RunLength(pattern, pos);
    if (token >= 'A' && token <= 'Z') {
      // lastToken changes only on letters, so in "hh:mm" the ':' leaves it at 'H' and the m's give
      // minutes; any other letter in between, such as 'x', makes them a month again.
      if (token == 'M' && lastToken == 'H') token = 'N';
      lastToken = token;
    }
    size_t used = 1;
    switch (token) {
      case 'Y':
        used = count;
        // One or two y's give the last two digits, e.g. 2023 gives 23; three or more give all
        // four.
        if (count <= 2) AppendNumber(out, parts.year % 100, 2);
        else AppendNumber(out, parts.year, 4);
        break;
      case 'M':
      case 'D':
        used = count;
        // Three or more m's or d's would be names, which are refused rather than printed as
        // numbers.
        if (count > 2) Unsupported(pattern);
        AppendNumber(out, token == 'M' ? parts.month : parts.day, static_cast<int>(count));
        break;
      case 'H':
      case 'N':
      case 'S': {
        used = count;
        const int field = token == 'H' ? parts.hour : token == 'N' ? parts.minute : parts.second;
        // One letter gives no padding; two or more give two digits, and the whole run is consumed.
        AppendNumber(out, field, count == 1 ? 1 : 2);
        break;
      }
      case 'A':
      case 'C':
      case 'E':
      case 'G':
      case 'T':
      case 'Z':
        // Unsupported throws, so these cases never fall through to the separators.
        Unsupported(pattern);
      case '/':
        out += DateSeparator;
        break;
      case ':':
        out += TimeSeparator;
        break;
      default:
        // Any other character, letters included, is copied alone because used stays 1.
        out += c;
        break;
    }
    pos += used;
  }
  return out;
}

std::optional<TDateTime> TryStrToDateTime(std::string_view text) {
  Scanner scan(text);
  scan.SkipBlanks();
  // The year must be exactly four digits and the separators are the fixed ones, whatever the
  // machine's locale.
  const auto year = scan.Number(4, 4);
  if (!year || !scan.Take(DateSeparator)) return std::nullopt;
  const auto month = scan.Number(1, 2);
  if (!month || !scan.Take(DateSeparator)) return std::nullopt;
  const auto day = scan.Number(1, 2);
  if (!day) return std::nullopt;
  int hour = 0;
  int minute = 0;
  int second = 0;
  const size_t blanks = scan.SkipBlanks();
  if (!scan.AtEnd()) {
    // A time must be set off from the date by at least one blank, so "2023-01-0512:00" is refused.
    if (blanks == 0) return std::nullopt;
    const auto h = scan.Number(1, 2);
    if (!h || !scan.Take(TimeSeparator)) return std::nullopt;
    const auto n = scan.Number(1, 2);
    if (!n) return std::nullopt;
    hour = *h;
    minute = *n;
    // Seconds are optional, but a second ':' with no digits after it makes the text invalid.
    if (scan.Take(TimeSeparator)) {
      const auto s = scan.Number(1, 2);
      if (!s) return std::nullopt;
      second = *s;
    }
    scan.SkipBlanks();
    if (!scan.AtEnd()) return std::nullopt;
  }
  // Field ranges are checked only here, so "2023-02-29" or "25:00" pass the scan and fail in
  // TryEncodeDateTime.
  return TryEncodeDateTime(*year, *month, *day, hour, minute, second);
}

TDateTime StrToDateTime(std::string_view text) {
  if (auto value = TryStrToDateTime(text)) return *value;
  throw EConvertError("'" + std::string(text) + "' is not a valid date and time");
}

}  // namespace vqtm::text
