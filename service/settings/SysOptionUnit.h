// The system options of "Option.ini": the administrator password, the TCP
// ports of the three interface modes, the minute shifts of requested card
// times and the two switches of the service's own database. One process-wide
// instance, `SysOption`.
//
// The administrator password is kept as an Argon2id digest string
// ("$argon2id$..."). A stored value in any other form is a password that an
// older installation kept in plain text; it is compared as text until the
// next change replaces it by a digest.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vqtm::settings {

class TSysOption {
 public:
  // Keeps the path; the disk is not touched until Load or Save.
  explicit TSysOption(std::filesystem::path fileName);

  int32_t DoorlockPortNo = 8886;
  bool UseNativeDoorlockDb = false;
  bool SaveDoorlockRecord = false;
  int32_t PolicePortNo = 8885;
  int32_t MemberPortNo = 8883;
  int32_t ScanPortNo = 8881;
  std::filesystem::path FileName;
  std::string Password;  // the administrator password in its stored form
  int32_t DelayMinutes = 0;
  int32_t DelayMinutes2 = 0;

  // Reads every system key; anything missing or unreadable gives its default
  // (the password's default is the installation's [Service] AdminPassword).
  // The password is kept in the form it was stored in. Never fails.
  void Load();

  // Writes every system key from the fields, in the file's established order,
  // as one replacement of the file. Throws ini::IniError ("Unable to write to
  // <path>") when the file cannot be written; it then stays as it was.
  void Save();

  // True when `entered` (without its surrounding blanks and control
  // characters) is the administrator password.
  bool CheckPassword(std::string_view entered) const;

  // Makes `newPassword` (without its surrounding blanks and control
  // characters) the administrator password, held as a fresh salted digest.
  // Only memory changes; Save puts it into the file.
  void SetPassword(std::string_view newPassword);
};

// A password entry as it is compared and stored: leading and trailing blanks
// and control characters removed.
std::string TrimPassword(std::string_view entry);

// True when a stored password is a digest rather than plain text.
bool IsPasswordDigest(std::string_view stored);

// Created and loaded at start-up after the lock database connection; lives
// until the process ends. Only the main thread changes it (password).
extern TSysOption* SysOption;

// Creates `SysOption` on "Option.ini" in the program's folder and loads it.
void SysOptionUnitInitialization();

}  // namespace vqtm::settings
