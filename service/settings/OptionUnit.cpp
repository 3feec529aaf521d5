#include "service/settings/OptionUnit.h"

#include "platform/files/FileAccess.h"
#include "platform/ini/IniFile.h"
#include "platform/install/InstallSettings.h"
#include "service/settings/OptionFile.h"

namespace vqtm::settings {
namespace {

constexpr const char* kSection = "DoorlockOption";
// The counter has always been written under this spelling; the profile
// rules make it the same section.
constexpr const char* kCounterSection = "DoorLockOption";
constexpr int32_t kDefaultCardNo = 1;

// The counter only ever counts up from 0, so a negative value (an edited or
// damaged file) is one it cannot hold: like a number beyond 32 bits it reads
// as the default. Advanced from a negative value it would give serials with
// a minus sign, which cut the card number short and repeat it.
int64_t CardNoAsRead(int32_t value) { return value < 0 ? kDefaultCardNo : value; }

}  // namespace

TOption* Option = nullptr;

TOption::TOption(std::filesystem::path fileName) : FileName(std::move(fileName)) {}

void TOption::Load() {
  auto hold = Lock();
  const ini::IniFile file(FileName);
  DataBaseFile = ReadText(file, kSection, "DataBaseFile", "C:\\");
  PortName = ReadText(file, kSection, "PortName", "COM1");
  Password = ReadText(file, kSection, "Password", install::Value("Service", "LockPassword").value_or(""));
  LockTypeName = ReadText(file, kSection, "LockTypeName", "IC");
  SystemCode = ReadText(file, kSection, "SystemCode", "");
  HotelCode = ReadText(file, kSection, "HotelCode", "");
  AlwaysOpen = file.ReadInteger(kSection, "AlwaysOpen", 0);
  OpenInner = file.ReadInteger(kSection, "OpenInner", 0);
  VersionName = ReadText(file, kSection, "VersionName", "");
  CurrentCardNo = CardNoAsRead(file.ReadInteger(kCounterSection, "CurrentCardNo", kDefaultCardNo));
}

void TOption::Save() {
  auto hold = Lock();
  RewriteOptionFile(FileName, [this](ini::IniFile& file) {
    WriteText(file, kSection, "PortName", PortName);
    WriteText(file, kSection, "DataBaseFile", DataBaseFile);
    WriteText(file, kSection, "Password", Password);
    WriteText(file, kSection, "LockTypeName", LockTypeName);
    WriteText(file, kSection, "SystemCode", SystemCode);
    WriteText(file, kSection, "HotelCode", HotelCode);
    file.WriteInteger(kSection, "AlwaysOpen", AlwaysOpen);
    file.WriteInteger(kSection, "OpenInner", OpenInner);
    WriteText(file, kSection, "VersionName", VersionName);
    // The file keeps the low 32 bits, as it always has.
    file.WriteInteger(kCounterSection, "CurrentCardNo",
                      static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(CurrentCardNo))));
  });
}

int32_t TOption::GetPortNumber() const {
  auto hold = Lock();
  if (PortName.size() == 4 && PortName.compare(0, 3, "COM") == 0 && PortName[3] >= '1' && PortName[3] <= '9') {
    return PortName[3] - '0';
  }
  return 0;
}

std::unique_lock<std::recursive_mutex> TOption::Lock() const { return std::unique_lock(mutex_); }

void OptionUnitInitialization() {
  Option = new TOption(files::ProgramDir() / "Option.ini");
  Option->Load();
}

}  // namespace vqtm::settings
