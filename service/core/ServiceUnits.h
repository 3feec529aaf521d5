// The service's process-wide objects, created in their start-up order and
// freed in the reverse order:
//
//   Option (door-lock options, "Option.ini")  ->  LogFile ("yyyymmdd.LOG")
//   ->  DbManager (lock vendor's database)  ->  SysOption (system options)
//   ->  RecordManager ("Client.db")
//
// The order carries weight: the lock database's connection string needs
// Option, and both databases log their errors, so the log comes before them
// and goes after them. A lock database that cannot be reached shows its
// message and start-up goes on; a "Client.db" that cannot be opened is
// logged and start-up goes on.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace vqtm::core {

// Shows a message to whoever runs the service: a message box in the windowed
// program, standard error in a headless run.
using TMessageBox = std::function<void(const std::string&)>;

class TServiceUnits {
 public:
  // Creates the objects on the files in `programDir` and stores them in their
  // process-wide references. Only one set exists at a time.
  TServiceUnits(const std::filesystem::path& programDir, const TMessageBox& showMessage);
  // Frees them in the reverse order. The TCP server must be stopped and the
  // device freed before: their threads and calls use these objects.
  ~TServiceUnits();
  TServiceUnits(const TServiceUnits&) = delete;
  TServiceUnits& operator=(const TServiceUnits&) = delete;

 private:
  void Finalize();
};

}  // namespace vqtm::core
