// The door-lock options of "Option.ini": the card encoder's port, the lock
// vendor's database file, the card serial counter and the lock parameters the
// service only carries. One process-wide instance, `Option`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace vqtm::settings {

class TOption {
 public:
  // Keeps the path; the disk is not touched until Load or Save.
  explicit TOption(std::filesystem::path fileName);
  TOption(const TOption&) = delete;
  TOption& operator=(const TOption&) = delete;

  std::filesystem::path FileName;
  std::string DataBaseFile = "C:\\";
  std::string PortName = "COM1";
  std::string Password;  // lock-system password, carried
  std::string LockTypeName = "IC";
  std::string SystemCode;
  std::string HotelCode;
  int32_t AlwaysOpen = 0;
  int32_t OpenInner = 0;
  std::string VersionName;
  int64_t CurrentCardNo = 1;

  // Reads every door-lock key; anything missing or unreadable gives its
  // default (the lock-system password's default is the installation's
  // [Service] LockPassword), and so does a negative CurrentCardNo. Never
  // fails.
  void Load();

  // Writes every door-lock key from the fields, in the file's established
  // order, as one replacement of the file. Throws ini::IniError ("Unable to
  // write to <path>") when the file cannot be written; it then stays as it was.
  void Save();

  // "COM1".."COM9" (exactly so) give 1..9; any other name gives 0, a port
  // number that no encoder is configured on, so the card operation fails.
  int32_t GetPortNumber() const;

  // The options are shared by the connection threads (card serials) and the
  // main thread (options dialog). A caller that reads fields, changes them
  // and saves holds this lock over the whole step, so no one sees a
  // half-changed port name and no save writes a card serial older than one
  // already issued. Save and GetPortNumber take it themselves as well.
  [[nodiscard]] std::unique_lock<std::recursive_mutex> Lock() const;

 private:
  mutable std::recursive_mutex mutex_;
};

// Created and loaded first among the service's objects; lives until the
// process ends.
extern TOption* Option;

// Creates `Option` on "Option.ini" in the program's folder and loads it.
void OptionUnitInitialization();

}  // namespace vqtm::settings
