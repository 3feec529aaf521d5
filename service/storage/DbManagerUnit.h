// The lock vendor's database: the 16-bit card id that the lock software keeps
// for every room (`TB_room.F_krcardid`), read before a guest card is written
// and raised for every card that is not a copy.
//
// The database is reached through ODBC with a connection string made from the
// installation's template, the lock database password of the installation and
// the `DataBaseFile` option. The password never appears in a log line or in a
// message: error texts have it blanked out before they leave this unit.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/odbc/Odbc.h"
#include "service/storage/LogFileUnit.h"

namespace vqtm::storage {

// Template used when the installation settings name none: the items of the
// lock vendor's own ODBC driver, which starts its database engine on the file
// when it connects and stops it after the last connection.
inline constexpr const char* kDefaultLockConnectionTemplate =
    "DSN=zrtmlock;UID=dba;PWD={Password};Start=dbeng50.exe -d -Q;DatabaseFile={DataBaseFile};"
    "AutoStop=Yes;Integrated=No;Driver={Adaptive Server Anywhere 6.0}";

// Fixed text of the start-up message box; the driver's message follows it directly.
inline constexpr const char* kLockDatabaseUnreachableText =
    "无法连接门锁数据库，请检查配置或检查门锁软件是否正常";

// Puts the database file and the password into a connection template in place
// of "{DataBaseFile}" and "{Password}". A value that would end its item early
// (a ';', or braces) is given in braces, with '}' doubled, as ODBC reads it.
std::string FillConnectionTemplate(const std::string& connectionTemplate, const std::string& dataBaseFile,
                                   const std::string& password);

class TDbManager {
 public:
  // Builds the connection string from "[LockDatabase] ConnectionString" and
  // "Password" of the installation settings. Does not connect.
  TDbManager(const std::string& dataBaseFile, TLogFile& log);
  ~TDbManager();
  TDbManager(const TDbManager&) = delete;
  TDbManager& operator=(const TDbManager&) = delete;

  // Start-up connection. Nothing on success, else the driver's message.
  std::optional<std::string> Connect();

  // The room's F_krcardid; 0 for no row, a null value or any error (logged
  // as "GetCardId:" and the message). Leaves the connection closed.
  int32_t GetCardId(const std::string& room);

  // Stores the card id in every row of the room; a room without a row changes
  // nothing. Errors are logged as "ModifyCardId:" and the message.
  void ModifyCardId(const std::string& room, int32_t cardId);

  // Shutdown: closes the connection; an error is logged as its message alone.
  void Disconnect();

 private:
  std::string Blanked(const std::string& message) const;
  void LogFailure(const char* operation, const std::exception& error);

  TLogFile& log_;
  std::string connectionString_;
  std::string password_;
  // One call at a time: the connection threads share this one connection.
  std::mutex calls_;
  odbc::Environment environment_;
  odbc::Connection connection_{environment_};
};

// The process-wide lock database, created and freed by the start-up and shutdown steps.
extern TDbManager* DbManager;

// Start-up step: creates DbManager and connects it. On failure DbManager stays
// (unconnected; every later call tries again) and the answer is the text of
// the message box to show: the fixed text directly followed by the message.
std::optional<std::string> DbManagerUnitInitialization(const std::string& dataBaseFile, TLogFile& log);
// Shutdown step: disconnects and frees DbManager.
void DbManagerUnitFinalization();

}  // namespace vqtm::storage
