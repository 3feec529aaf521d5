/*
 * Writes a clock card. The twelve-digit text is parsed and checked as a real date and time before
 * any port is opened. It is then turned into seconds since 1970 and into the six clock register
 * bytes. One memory card session on a DS1994 writes the header at address 0 and then the register
 * block at 0x0201 through the scratchpad.
 */
#include "cardlib/tmex/ClockCard.h"

#include <array>
#include <optional>

#include "cardlib/GuestCardRecord.h"
#include "cardlib/tmex/MemoryCard.h"

namespace vqtm::tmex {

namespace {

constexpr int kClockTimeChars = 12;
constexpr int32_t kFirstYear = 1970;
constexpr int32_t kClockCentury = 2000;

constexpr int32_t kHeaderAddress = 0x0000;
constexpr uint8_t kSystemByte = static_cast<uint8_t>(cardlib::kSystemByte);
constexpr std::array<uint8_t, 4> kClockCardHeader = {kSystemByte, kSystemByte, 0x0B, 0x5A};

constexpr int32_t kClockRegisterAddress = 0x0201;
// Only the oscillator-enable bit: the clock runs.
constexpr uint8_t kClockControl = 0x10;
constexpr uint8_t kSubSecond = 0xFF;

// Nothing reached the port: the text is no date and time the clock can hold.
constexpr int16_t kNotAClockTime = kStatusNoSession;

// Days in the months before each month of a common year; the leap day of the current year is added
// separately in dayssince1970.
constexpr std::array<int32_t, 12> kDaysBeforeMonth = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t DaysInMonth(int32_t year, int32_t month) {
  constexpr std::array<int32_t, 12> kDaysInMonth = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Month must be 1..12, which ParseClockTime checks first; February 2024 gives 29 and February
  // 2100 gives 28.
  return kDaysInMonth[static_cast<std::size_t>(month - 1)] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

struct ClockTime {
  int32_t year, month, day, hour, minute, second;
};

std::optional<int32_t> TwoDigits(const char* text) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!digit(text[0]) || !digit(text[1])) return std::nullopt;
  return (text[0] - '0') * 10 + (text[1] - '0');
}

// Twelve digits of a real date and time, or nothing.
std::optional<ClockTime> ParseClockTime(const char* clockTime) {
  std::array<int32_t, kClockTimeChars / 2> fields{};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto value = TwoDigits(clockTime + 2 * i);
    if (!value) return std::nullopt;
    fields[i] = *value;
  }
  // Two-digit years span 2000..2099, so "240229120000" passes while "230229120000" fails the day
  // check.
  const ClockTime time{kClockCentury + fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
  if (time.month < 1 || time.month > 12) return std::nullopt;
  if (time.day < 1 || time.day > DaysInMonth(time.year, time.month)) return std::nullopt;
  // The fields are two-digit numbers and never negative, so only the upper bounds need checking.
  if (time.hour > 23 || time.minute > 59 || time.second > 59) return std::nullopt;
  return time;
}

uint32_t SecondsSince1970(const ClockTime& time) {
  // Over 2000..2099 the seconds stay below 2^32, so the unsigned arithmetic fits.
  const uint32_t days = static_cast<uint32_t>(dayssince1970(time.year, time.month, time.day));
  return ((days * 24 + static_cast<uint32_t>(time.hour)) * 60 + static_cast<uint32_t>(time.minute)) * 60 +
         static_cast<uint32_t>(time.second);
}

// Control byte, sub-second byte, then the seconds least significant first.
std::array<uint8_t, 6> ClockRegisterBlock(uint32_t seconds) {
  // For 0x12345678 seconds the block is 10 FF 78 56 34 12.
  return {kClockControl, kSubSecond, static_cast<uint8_t>(seconds), static_cast<uint8_t>(seconds >> 8),
          static_cast<uint8_t>(seconds >> 16), static_cast<uint8_t>(seconds >> 24)};
}

}  // namespace

int32_t dayssince1970(int32_t year, int32_t month, int32_t day) {
  int32_t leapDays = 0;
  // Visits every fourth year from 1972 up to the year before; IsLeapYear drops years such as 2100
  // that the step still visits.
  for (int32_t k = 1972; k < year; k += 4) {
    if (IsLeapYear(k)) ++leapDays;
  }
  const int32_t leapDayThisYear = (month > 2 && IsLeapYear(year)) ? 1 : 0;
  // For 2024-03-01: 365*54 + 13 leap days + 59 + 1 + 1 - 1 = 19783.
  return 365 * (year - kFirstYear) + leapDays + kDaysBeforeMonth[static_cast<std::size_t>(month - 1)] +
         leapDayThisYear + day - 1;
}

int16_t WriteClockCard(int32_t portNo, const char* clockTime) {
  const auto time = ParseClockTime(clockTime);
  if (!time) return kNotAClockTime;
  const auto registers = ClockRegisterBlock(SecondsSince1970(*time));
  // The register block is captured by reference; the session runs and ends within this call.
  return RunMemoryCardSession(portNo, kFamilyDs1994, [&registers](TmexSession& session) {
    const int32_t handle = session.Handle();
    ScratchpadTransfer(handle, kHeaderAddress, kClockCardHeader.data(), static_cast<int>(kClockCardHeader.size()));
    // The reset that ended the header's transfer serves this one.
    ScratchpadTransfer(handle, kClockRegisterAddress, registers.data(), static_cast<int>(registers.size()),
                       false);
    return kStatusOk;
  });
}

}  // namespace vqtm::tmex
