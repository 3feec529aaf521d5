#include "service/storage/LogFileUnit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/files/FileAccess.h"
#include "platform/text/Cp936.h"

namespace vqtm::storage {

TLogFile* LogFile = nullptr;

namespace {

// Appends the entry with one open, write and close; any failure drops it.
void AppendEntry(const std::filesystem::path& fileName, std::string_view entry) {
  // Without write bits the file stays untouched, even for a root process,
  // as a read-only file on the original platform did.
  if (!files::CanWrite(fileName)) return;
  int fd = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  while (!entry.empty()) {
    ssize_t written = ::write(fd, entry.data(), entry.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    entry.remove_prefix(static_cast<std::size_t>(written));
  }
  ::close(fd);
}

}  // namespace

TLogFile::TLogFile(std::filesystem::path fileName) : FileName(std::move(fileName)) {}

void TLogFile::WriteLog(const std::string& utf8Message) {
  const std::string message = text::Utf8ToCp936(utf8Message);
  std::lock_guard lock(writing_);
  // Stamped inside the turn so that the stamps in the file never go backwards.
  const std::string entry = text::FormatDateTime("yyyy-mm-dd hh:nn:ss ", text::Now()) + message + "\r\n";
  AppendEntry(FileName, entry);
}

std::filesystem::path LogFileNameFor(const std::filesystem::path& folder, text::TDateTime day) {
  return folder / (text::FormatDateTime("yyyymmdd", day) + ".LOG");
}

std::filesystem::path DefaultLogFileName() { return LogFileNameFor(files::ProgramDir(), text::Now()); }

void LogFileUnitInitialization() { LogFile = new TLogFile(DefaultLogFileName()); }

void LogFileUnitFinalization() {
  delete LogFile;
  LogFile = nullptr;
}

}  // namespace vqtm::storage
