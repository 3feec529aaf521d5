#include "service/device/vqtmex.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "cardlib/tmex/vqtmexdll.h"
#include "platform/text/Cp936.h"
#include "platform/text/DateTime.h"

namespace vqtm::device {
namespace {

constexpr int32_t kGuestCardType = 1;
constexpr int16_t kLibrarySuccess = 1;
constexpr std::size_t kCardImageLength = 24;
constexpr const char* kCardTimePattern = "yymmddhhnn";

// One card operation at a time in the process: the card image file and the
// encoder are process-wide, whatever device object asks.
std::mutex& CardOperations() {
  static std::mutex operations;
  return operations;
}

std::mutex& OptionsDialogMutex() {
  static std::mutex guard;
  return guard;
}

std::function<void()>& OptionsDialog() {
  static std::function<void()> show;
  return show;
}

// The first 24 bytes of the card image file; throws with the message that is
// logged when the file is missing or too short.
std::string ReadCardImage() {
  std::ifstream file(kCardImageFileName, std::ios::binary);
  if (!file) {
    throw std::runtime_error(std::filesystem::exists(kCardImageFileName) ? "File access denied" : "File not found");
  }
  std::string image(kCardImageLength, '\0');
  file.read(image.data(), static_cast<std::streamsize>(image.size()));
  if (static_cast<std::size_t>(file.gcount()) != kCardImageLength) throw std::runtime_error("Read beyond end of file");
  return image;
}

std::string AtLeastTwoDigits(int number) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", number);
  return text;
}

}  // namespace

void InstallOptionsDialog(std::function<void()> showOptionsDialog) {
  std::lock_guard lock(OptionsDialogMutex());
  OptionsDialog() = std::move(showOptionsDialog);
}

std::string CardRoomNoText(const std::string& roomNo) {
  std::string text = roomNo;
  if (text.size() < 6) text.insert(0, 6 - text.size(), 'F');
  return text;
}

std::string CardSerialText(int64_t serial) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6lld", static_cast<long long>(serial));
  return text;
}

TVqtmexDoorlock::TVqtmexDoorlock(settings::TOption& option, storage::TDbManager& dbManager, storage::TLogFile& log)
    : option_(option), dbManager_(dbManager), log_(log) {}

void TVqtmexDoorlock::ShowOptions() {
  std::function<void()> show;
  {
    std::lock_guard lock(OptionsDialogMutex());
    show = OptionsDialog();
  }
  if (show) show();
}

bool TVqtmexDoorlock::OpenPort() { return true; }

void TVqtmexDoorlock::Beep() {}

bool TVqtmexDoorlock::ClosePort() { return true; }

bool TVqtmexDoorlock::EraseCard() { return true; }

bool TVqtmexDoorlock::WriteCard(const std::string&, const std::string&, const std::string&,
                                const std::string& RoomNo, const std::string&, TDateTime StartTime, TDateTime,
                                TDateTime EndTime, TDateTime, bool IsCopy, int64_t& CardNo) {
  std::lock_guard cardOperation(CardOperations());
  const std::string startText = text::FormatDateTime(kCardTimePattern, StartTime);
  const std::string endText = text::FormatDateTime(kCardTimePattern, EndTime);

  auto cardId = static_cast<uint16_t>(dbManager_.GetCardId(RoomNo));
  if (!IsCopy) {
    cardId = static_cast<uint16_t>(cardId + 1);
    dbManager_.ModifyCardId(RoomNo, cardId);
  }

  CardNo = NextCardNo();
  // The library reads bytes: the room number goes in the 8-bit code page.
  const std::string cardRoomNo = CardRoomNoText(text::Utf8ToCp936(RoomNo));
  const std::string cardSerial = CardSerialText(CardNo);
  const int16_t status = writekr(option_.GetPortNumber(), kGuestCardType, cardRoomNo.c_str(), cardId, 0, 0,
                                 startText.c_str(), endText.c_str(), cardSerial.c_str());
  if (status != kLibrarySuccess) {
    log_.WriteLog("发卡失败" + ResultText(status));
    return false;
  }
  Beep();
  CardNo = std::stoll(text::FormatDateTime("yymmdd", StartTime) + cardSerial);
  log_.WriteLog("发卡成功,卡号为:" + std::to_string(CardNo));
  return true;
}

bool TVqtmexDoorlock::ReadCard(int64_t& CardNo) {
  std::lock_guard cardOperation(CardOperations());
  try {
    const int16_t status = readtm(option_.GetPortNumber());
    if (status != kLibrarySuccess) {
      log_.WriteLog("读卡失败" + ResultText(status));
      return false;
    }
    CardNo = CardNoFromImage(ReadCardImage());
    Beep();
    log_.WriteLog("读卡成功,卡号为:" + std::to_string(CardNo));
    return true;
  } catch (const std::exception& error) {
    log_.WriteLog(error.what());
    return false;
  }
}

int64_t TVqtmexDoorlock::CardNoFromImage(const std::string& image) {
  std::string startDate;
  for (std::size_t at = 10; at <= 14; ++at) startDate += AtLeastTwoDigits(BcdToByte(static_cast<uint8_t>(image[at])));
  startDate.resize(6);
  std::string serial;
  for (std::size_t at = 21; at <= 23; ++at) {
    serial += PadTwoDigits(std::to_string(BcdToByte(static_cast<uint8_t>(image[at]))));
  }
  return std::stoll(startDate + serial);
}

int64_t TVqtmexDoorlock::NextCardNo() {
  // The advance and its save form one step against the options dialog's
  // changes and other card serials: no save may write an older serial.
  // The file gives a counter from 0 to 2^31 - 1, so the advance stays below
  // the modulus: the counter never reaches the 32 bits the file keeps of it,
  // and no serial is negative.
  auto hold = option_.Lock();
  option_.CurrentCardNo = (option_.CurrentCardNo + 1) % kCardSerialModulus;
  option_.Save();
  return option_.CurrentCardNo;
}

std::string TVqtmexDoorlock::ResultText(int32_t status) {
  switch (status) {
    case 1:
      return "写卡正确";
    case -1:
      return "无卡或卡型错误";
    case -2:
      return "读写设备不存在";
    case -3:
      return "写卡错误";
    case -4:
      return "其他错误";
    case -8:
      return "非本系统卡";
    default:
      return "未知错误";
  }
}

std::string TVqtmexDoorlock::PadTwoDigits(const std::string& text) { return text.size() >= 2 ? text : "0" + text; }

uint8_t TVqtmexDoorlock::BcdToByte(uint8_t b) { return static_cast<uint8_t>((b >> 4) * 10 + (b & 15)); }

}  // namespace vqtm::device
