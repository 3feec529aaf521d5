// The service's log: one text file per start-up day beside the program, one
// time-stamped line per entry, in code page 936 with CR LF line ends.
//
// Every entry opens the file, appends and closes it again, so each entry is on
// disk when the call returns and other programs may read, move or delete the
// file in between. Logging never fails for the caller: an entry that cannot be
// written is dropped.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "platform/text/DateTime.h"

namespace vqtm::storage {

class TLogFile {
 public:
  // Keeps the path only; the first entry creates the file.
  explicit TLogFile(std::filesystem::path fileName);

  // Appends "yyyy-mm-dd hh:nn:ss " and the message, converted to code page
  // 936, and a line end. A message with line breaks of its own goes on over
  // the following lines without a stamp. Safe to call from any thread.
  void WriteLog(const std::string& utf8Message);

  const std::filesystem::path FileName;

 private:
  std::mutex writing_;
};

// The process-wide log, created and freed by the start-up and shutdown steps.
extern TLogFile* LogFile;

// `folder` / "yyyymmdd.LOG" for the date of `day`.
std::filesystem::path LogFileNameFor(const std::filesystem::path& folder, vqtm::text::TDateTime day);

// The program's folder and today's date, as the start-up names the log.
std::filesystem::path DefaultLogFileName();

// Start-up step of the log: creates LogFile on DefaultLogFileName().
void LogFileUnitInitialization();
// Shutdown step: frees LogFile; runs after the databases have logged their last lines.
void LogFileUnitFinalization();

}  // namespace vqtm::storage
