// The service's own database "Client.db" beside the program: the start time
// of the last new card of each room (`T_Room`) and one row for every card
// write attempted (`T_IssueCardRecord`).
//
// The program never creates the file or its tables; the install step does
// (Client.sql). Every operation runs alone, logs its failure and returns
// normally: callers learn nothing of errors, and a read that fails answers the
// zero date-time. Date-times are kept as text "yyyy-mm-dd hh:nn:ss".
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/text/DateTime.h"
#include "service/storage/LogFileUnit.h"

namespace vqtm::storage {

class TDoorlockRecordManager {
 public:
  // Neither names nor opens the database.
  explicit TDoorlockRecordManager(TLogFile& log);
  ~TDoorlockRecordManager();
  TDoorlockRecordManager(const TDoorlockRecordManager&) = delete;
  TDoorlockRecordManager& operator=(const TDoorlockRecordManager&) = delete;

  // Opens FileName; a missing file is an error, never a new empty database.
  // Throws with the reason; later operations try again by themselves.
  void Open();

  text::TDateTime GetLastCheckInTime(const std::string& roomKey);
  // Updates every row of the room; inserts one through AddRoom when there was none.
  void UpdateLastCheckInTime(const std::string& roomKey, text::TDateTime lastCheckInTime);
  // Inserts a T_Room row and logs "新建房间" with the key.
  void AddRoom(const std::string& roomKey, text::TDateTime lastCheckInTime);
  void AddIssueCardRecord(const std::string& registerId, const std::string& cardNo, const std::string& roomNo,
                          int32_t cardType, text::TDateTime lastCheckInTime, text::TDateTime checkInTime,
                          text::TDateTime checkOutTime, bool isCopy, const std::string& guestName,
                          text::TDateTime opratingTime);

  std::filesystem::path FileName;

 private:
  void OpenLocked();
  void InsertRoom(const std::string& roomKey, text::TDateTime lastCheckInTime);
  template <typename Operation>
  void Guarded(Operation&& operation);

  TLogFile& log_;
  sqlite3* connection_ = nullptr;
  // One operation at a time, from its first step to its last.
  std::mutex operations_;
};

// The process-wide record database, created and freed by the start-up and shutdown steps.
extern TDoorlockRecordManager* RecordManager;

// "Client.db" in the program's folder.
std::filesystem::path DefaultRecordFileName();

// Start-up step: creates RecordManager on `fileName` and opens it; a failure
// is logged as one line and start-up goes on.
void DoorlockRecordManagerUnitInitialization(const std::filesystem::path& fileName, TLogFile& log);
// Shutdown step: frees RecordManager.
void DoorlockRecordManagerUnitFinalization();

}  // namespace vqtm::storage
