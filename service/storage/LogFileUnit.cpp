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

// Opens the log for one entry, or gives -1; a failure drops the entry.
int OpenForEntry(const std::filesystem::path& fileName) {
  // Without write bits the file stays untouched, even for a root process,
  // as a read-only file on the original platform did.
  if (!files::CanWrite(fileName)) return -1;
  return ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

void AppendEntry(int fd, std::string_view entry) {
  while (!entry.empty()) {
    ssize_t written = ::write(fd, entry.data(), entry.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    entry.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

TLogFile::TLogFile(std::filesystem::path fileName) : FileName(std::move(fileName)) {}

void TLogFile::WriteLog(const std::string& utf8Message) {
  const std::string message = text::Utf8ToCp936(utf8Message);
  // Every entry opens and closes the file of its own, but only the stamp and
  // the append take turns: that keeps the stamps in the file in order, and
  // requests logging at the same time do not queue for each other's opens.
  const int fd = OpenForEntry(FileName);
  if (fd < 0) return;
  {
    std::lock_guard lock(writing_);
    AppendEntry(fd, text::FormatDateTime("yyyy-mm-dd hh:nn:ss ", text::Now()) + message + "\r\n");
  }
  ::close(fd);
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
