// What the storage tests share: a log in a private folder whose lines can be
// read back without their time stamps.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/FileAccess.h"
#include "service/storage/LogFileUnit.h"
#include "support/TempDir.h"

namespace vqtm::test {

// Length of "yyyy-mm-dd hh:nn:ss ".
inline constexpr std::size_t kStampLength = 20;

// The messages of a log file, each without its stamp and line end.
inline std::vector<std::string> LoggedMessages(const std::filesystem::path& logFile) {
  std::vector<std::string> messages;
  std::istringstream lines(files::ReadWholeFile(logFile).value_or(""));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    messages.push_back(line.size() >= kStampLength ? line.substr(kStampLength) : line);
  }
  return messages;
}

}  // namespace vqtm::test
