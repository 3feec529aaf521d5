/*
 * Builds the texts the tool writes to its edit box and reads one value from vqbook.ini. WindowsDir
 * chooses the folder and ReadVqbookFirst reads the key from there. SampleCardTimesText uses
 * FormatPlainNumber for its last part, and the other functions stand alone.
 */
#include "tools/cardprobe/CardProbeText.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "platform/files/FileAccess.h"
#include "platform/ini/IniFile.h"
#include "platform/text/Cp936.h"

namespace vqtm::cardprobe {
namespace {

// The buffer of 100 characters leaves room for 99 and the terminator.
constexpr std::size_t kVqbookValueLimit = 99;

}  // namespace

std::filesystem::path WindowsDir() {
  const char* configured = std::getenv("VQTM_WINDIR");
  // An empty VQTM_WINDIR counts as unset, so the program folder is used.
  if (configured != nullptr && *configured != '\0') return configured;
  return files::ProgramDir();
}

std::string ReadVqbookFirst() {
  std::string value = ini::ReadProfileString(WindowsDir() / "vqbook.ini", "start", "first", "0");
  // The cut is made on the code page 936 bytes before conversion, so the limit counts stored
  // bytes, not UTF-8 bytes.
  value.resize(std::min(value.size(), kVqbookValueLimit));
  return text::Cp936ToUtf8(value);
}

std::string GuestRowText(uint8_t counter, int32_t cardId, text::TDateTime endTime, int32_t cardNo) {
  // std::to_string prints the byte counter as a number, not a character. A card id of 70000 keeps
  // only its low 16 bits and shows as 4464.
  return std::to_string(counter) + ": " + std::to_string(static_cast<uint16_t>(cardId)) + "  " +
         text::FormatDateTime("yymmdd", endTime) + "  " + std::to_string(cardNo);
}

std::string SampleCardTimesText(text::TDateTime now, const std::string& decimalSeparator) {
  const std::string start = text::FormatDateTime("yymmddhhmm", text::IncMinute(now, -30));
  const std::string end = text::FormatDateTime("yymmdd", now + 1) + "1200";
  return start + "   " + end + "  " + FormatPlainNumber(now, decimalSeparator);
}

std::string FormatPlainNumber(double value, const std::string& decimalSeparator) {
  char digits[64];
  // General form with 15 significant digits: 45123.5 gives "45123.5", which becomes "45123,5" with
  // "," as the separator. Very large or very small values come out with an exponent.
  const auto result = std::to_chars(std::begin(digits), std::end(digits), value,
                                    std::chars_format::general, 15);
  std::string text(digits, result.ptr);
  if (const auto point = text.find('.'); point != std::string::npos) {
    text.replace(point, 1, decimalSeparator);
  }
  return text;
}

std::string StateCaption(TDataSetState tableState) {
  // Inactive, and any value without its own case, keeps this word; Browse gives "Current State
  // -browse".
  const char* word = "other state";
  switch (tableState) {
    case TDataSetState::Browse:
      word = "browse";
      break;
    case TDataSetState::Edit:
      word = "edit";
      break;
    case TDataSetState::Insert:
      word = "insert";
      break;
    case TDataSetState::Inactive:
      break;
  }
  return std::string("Current State -") + word;
}

}  // namespace vqtm::cardprobe
