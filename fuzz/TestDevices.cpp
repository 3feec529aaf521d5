/*
 * Test door-lock device whose write, read and erase outcomes are fixed when it is built. A write
 * runs both card times through the card-time formatting and, only when it succeeds, builds the
 * card number from the start date; a read reports one fixed encoder card number.
 */
#include "fuzz/TestDevices.h"

#include "platform/text/DateTime.h"

namespace vqtm::fuzz {
namespace {

constexpr int64_t kSerial = 42;
constexpr const char* kSerialText = "000042";
constexpr int64_t kCardOnEncoder = 240301000007;

}  // namespace

TTestDoorlock::TTestDoorlock(bool writeAnswer, bool readAnswer, bool eraseAnswer)
    : writeAnswer_(writeAnswer), readAnswer_(readAnswer), eraseAnswer_(eraseAnswer) {}

bool TTestDoorlock::WriteCard(const std::string&, const std::string&, const std::string&, const std::string&,
                              const std::string&, TDateTime StartTime, TDateTime, TDateTime EndTime, TDateTime,
                              bool, int64_t& CardNo) {
  text::FormatDateTime("yymmddhhnn", StartTime);
  text::FormatDateTime("yymmddhhnn", EndTime);
  // Set before the outcome is checked, so a failed write still leaves 42 in CardNo.
  CardNo = kSerial;
  if (!writeAnswer_) return false;
  // The six yymmdd digits of the start date followed by "000042" are parsed as one number, so a
  // date text D gives the card number D000042.
  CardNo = std::stoll(text::FormatDateTime("yymmdd", StartTime) + kSerialText);
  return true;
}

bool TTestDoorlock::ReadCard(int64_t& CardNo) {
  if (readAnswer_) CardNo = kCardOnEncoder;
  return readAnswer_;
}

bool TTestDoorlock::EraseCard() { return eraseAnswer_; }

}  // namespace vqtm::fuzz
