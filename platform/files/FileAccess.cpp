#include "platform/files/FileAccess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace vqtm::files {

namespace {

constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kPermissionBits = 07777;
constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kOwnerOnlyMode = 0600;

// mkstemp's six unique characters, taken from letters and digits.
constexpr char kUniquePart[] = "XXXXXX";
constexpr std::size_t kUniqueLength = sizeof(kUniquePart) - 1;
// A new temporary file is only lost to a leftover removal that caught it
// before its lock; that is rare, so a few fresh names are enough.
constexpr int kTemporaryAttempts = 4;

bool HasWriteAccess(const std::filesystem::path& path, const struct stat& st) {
  return (st.st_mode & kAnyWriteBit) != 0 && ::access(path.c_str(), W_OK) == 0;
}

std::filesystem::path FolderOf(const std::filesystem::path& path) {
  auto parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string TemporaryPrefix(const std::filesystem::path& path) { return "." + path.filename().string() + "."; }

bool IsLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool IsTemporaryName(const std::string& name, const std::string& prefix) {
  return name.size() == prefix.size() + kUniqueLength && name.compare(0, prefix.size(), prefix) == 0 &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), IsLetterOrDigit);
}

mode_t ModeOfNewContent(const std::filesystem::path& path, Readers readers) {
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (readers == Readers::OwnerOnly) return exists ? (st.st_mode & kOwnerOnlyMode) : kOwnerOnlyMode;
  return exists ? (st.st_mode & kPermissionBits) : kNewFileMode;
}

void LockWaitingOutInterrupts(int fd) {
  // Where the file system has no such locks the write goes on unlocked; a
  // leftover removal cannot lock the file either and so leaves it alone.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// A temporary file beside `path`, open to its owner only from the moment it
// exists (mkstemp creates it 0600), and locked until it is closed, which tells
// it from a leftover of a killed write.
struct Temporary {
  int fd = -1;
  std::string name;
};

std::optional<Temporary> CreateTemporary(const std::filesystem::path& path) {
  const std::string pattern = (FolderOf(path) / (TemporaryPrefix(path) + kUniquePart)).string();
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    LockWaitingOutInterrupts(fd);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_nlink > 0) return Temporary{fd, name.data()};
    ::close(fd);  // removed as a leftover before the lock was ours
  }
  return std::nullopt;
}

void SyncFolder(const std::filesystem::path& folder) {
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

bool WriteInPlace(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  return (::close(fd) == 0) && ok;
}

// Opens a candidate only to hold its lock; a file without read permission
// for its owner may still be open for writing.
int OpenToLock(const std::filesystem::path& candidate) {
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(candidate.c_str(), O_RDONLY | kFlags);
  if (fd < 0 && errno == EACCES) fd = ::open(candidate.c_str(), O_WRONLY | kFlags);
  return fd;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool LooksLikeOwnTemporary(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

void RemoveIfLeftOver(const std::filesystem::path& candidate) {
  struct stat named {};
  if (::lstat(candidate.c_str(), &named) != 0 || !LooksLikeOwnTemporary(named)) return;
  const int fd = OpenToLock(candidate);
  if (fd < 0) return;
  struct stat held {};
  struct stat stillNamed {};
  // A running write holds its lock until the file has its final name; the
  // name must still be the file that was locked.
  const bool leftover = ::fstat(fd, &held) == 0 && SameFile(held, named) && LooksLikeOwnTemporary(held) &&
                        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(candidate.c_str(), &stillNamed) == 0 &&
                        SameFile(stillNamed, held);
  if (leftover) ::unlink(candidate.c_str());
  ::close(fd);
}

}  // namespace

bool CanCreateIn(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return HasWriteAccess(folder, st);
}

bool CanWrite(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    return S_ISREG(st.st_mode) && HasWriteAccess(path, st);
  }
  return errno == ENOENT && CanCreateIn(FolderOf(path));
}

bool CanReplace(const std::filesystem::path& path) { return CanWrite(path) && CanCreateIn(FolderOf(path)); }

bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes, Readers readers) {
  if (!CanReplace(path)) return false;
  const mode_t mode = ModeOfNewContent(path, readers);
  auto temp = CreateTemporary(path);
  if (!temp) return false;
  // Renamed before it is closed: until it has its final name the lock keeps
  // it from being taken for a leftover.
  const bool ok = WriteAll(temp->fd, bytes) && ::fchmod(temp->fd, mode) == 0 && ::fsync(temp->fd) == 0 &&
                  ::rename(temp->name.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp->name.c_str());
  ::close(temp->fd);
  // Makes the rename itself durable.
  if (ok) SyncFolder(FolderOf(path));
  return ok;
}

bool WriteWholeFileOrInPlace(const std::filesystem::path& path, std::string_view bytes) {
  if (CanCreateIn(FolderOf(path))) return WriteWholeFile(path, bytes);
  // The folder takes no new file, so only an existing file can be writable here.
  return CanWrite(path) && WriteInPlace(path, bytes);
}

void RemoveLeftoverTemporaries(const std::filesystem::path& path) {
  const std::filesystem::path folder = FolderOf(path);
  const std::string prefix = TemporaryPrefix(path);
  std::vector<std::filesystem::path> candidates;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (IsTemporaryName(it->path().filename().string(), prefix)) candidates.push_back(it->path());
  }
  for (const auto& candidate : candidates) RemoveIfLeftOver(candidate);
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return out.str();
}

std::filesystem::path ProgramDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path();
  return exe.parent_path();
}

}  // namespace vqtm::files
