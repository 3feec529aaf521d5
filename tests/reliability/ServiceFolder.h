// The program folder of a service run by the fault and load tests: a test
// installation (Install.ini, the lock database through ODBC, "Client.db", a
// virtual encoder on port 1 with a blank DS1991), the options that keep
// rooms and issue records, and a look at the files the service leaves.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/onewire/VirtualEncoder.h"
#include "service/device/ServiceInstallation.h"
#include "service/server/ServiceStores.h"

namespace vqtm::test {

class TServiceFolder {
 public:
  explicit TServiceFolder(const std::map<std::string, int>& rooms) : install_(rooms) {
    std::ofstream(install_.OptionIni(), std::ios::binary)
        << "[SysOption]\r\nDoorlockPortNo=8886\r\n[DoorlockOption]\r\nPortName=COM1\r\nDataBaseFile="
        << install_.LockDb().string() << "\r\nUseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n"
        << "[DoorLockOption]\r\nCurrentCardNo=1\r\n";
    Encoder().PutBlank(onewire::ButtonKind::Ds1991);
  }

  ServiceInstallation& Install() { return install_; }
  const std::filesystem::path& Dir() const { return install_.Dir(); }
  onewire::VirtualEncoder Encoder() const { return onewire::VirtualEncoder(install_.EncoderState()); }

  // The log files of the folder (one per start-up day).
  std::vector<std::filesystem::path> LogFiles() const {
    std::vector<std::filesystem::path> logs;
    for (const auto& entry : std::filesystem::directory_iterator(Dir())) {
      if (entry.path().extension() == ".LOG") logs.push_back(entry.path());
    }
    return logs;
  }
  // Every entry of every log file, stamps removed.
  std::vector<std::string> LogEntries() const {
    std::vector<std::string> entries;
    for (const auto& file : LogFiles()) {
      for (std::string& entry : ReadLogEntries(file)) entries.push_back(std::move(entry));
    }
    return entries;
  }
  // The answer of SQLite's own check of "Client.db": "ok" when it is intact.
  std::string ClientDbIntegrity() const {
    const Rows rows = QueryRows(install_.ClientDb(), "PRAGMA integrity_check");
    return rows.size() == 1 && rows[0].size() == 1 ? rows[0][0] : "unexpected answer";
  }

 private:
  ServiceInstallation install_;
};

}  // namespace vqtm::test
