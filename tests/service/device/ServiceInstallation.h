// A whole test installation of the service in a private folder: Install.ini
// with card secrets and a virtual encoder on port 1 (CardLibraryFixture), the
// lock vendor's database as an SQLite file reached through the real unixODBC
// driver manager and the SQLite ODBC driver, and "Client.db" made from the
// installed schema. The process works in that folder while the object lives.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "service/server/ServiceStores.h"
#include "support/CardLibraryFixture.h"
#include "support/TempDir.h"

namespace vqtm::test {

inline constexpr const char* kSqliteOdbcDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

class ServiceInstallation {
 public:
  // Rooms of TB_room and their F_krcardid.
  explicit ServiceInstallation(const std::map<std::string, int>& rooms = {{"1101", 7}, {"1102", 65535}}) {
    std::ofstream(card_.InstallFile(), std::ios::app)
        << "[LockDatabase]\r\nPassword=" << kLockPassword << "\r\nConnectionString=Driver=" << kSqliteOdbcDriver
        << ";Database={DataBaseFile};NoCreat=1\r\n";
    CreateLockDb(LockDb());
    for (const auto& [room, cardId] : rooms) SetCardId(room, cardId);
    CreateClientDb(ClientDb());
  }

  const std::filesystem::path& Dir() const { return card_.Dir(); }
  std::filesystem::path LockDb() const { return Dir() / "lock.db"; }
  std::filesystem::path ClientDb() const { return Dir() / "Client.db"; }
  std::filesystem::path OptionIni() const { return Dir() / "Option.ini"; }
  std::filesystem::path EncoderState() const { return card_.StateFile(); }
  std::filesystem::path CardImage() const { return card_.CardImageFile(); }
  int Port() const { return card_.Port(); }

  void SetCardId(const std::string& room, int cardId) {
    QueryRows(LockDb(), "insert into TB_room values('" + room + "', " + std::to_string(cardId) + ")");
  }
  // Every room's card id, "<null>" for a null value.
  std::map<std::string, std::string> CardIds() const {
    std::map<std::string, std::string> ids;
    for (const auto& row : QueryRows(LockDb(), "select F_roomno, F_krcardid from TB_room")) ids[row[0]] = row[1];
    return ids;
  }

  static constexpr const char* kLockPassword = "lock-test-pw";

 private:
  CardLibraryFixture card_;
  // The driver manager reads its ini files from here, not from the machine's.
  ScopedEnv odbcSysIni_{"ODBCSYSINI", card_.Dir().string()};
  ScopedEnv odbcIni_{"ODBCINI", (card_.Dir() / "odbc.ini").string()};
};

}  // namespace vqtm::test
