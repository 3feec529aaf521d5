// Whole-file writes and the write checks that the Windows side gave us for free.
//
// Files that callers read back as a unit (options, card images, the virtual
// encoder's state) are never left half-written: a new file is written beside
// the old one, flushed and renamed over it. A file or folder without write
// permission bits counts as read-only even for root, the way a read-only
// attribute stops every user on Windows.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vqtm::files {

// True when `path` may be written: an existing file needs a write bit and
// write access; a missing file needs a writable folder.
bool CanWrite(const std::filesystem::path& path);

// True when a new entry can be created in `folder`.
bool CanCreateIn(const std::filesystem::path& folder);

// True when WriteWholeFile may replace `path`: the file and its folder can be written.
bool CanReplace(const std::filesystem::path& path);

// Who may read a file that WriteWholeFile writes.
enum class Readers {
  // A new file gets 0644; a replaced file keeps its permission bits.
  Anyone,
  // For files that hold secrets: the owner only. A new file gets 0600, a
  // replaced file keeps only those of its bits that 0600 allows, so a
  // stricter mode stays. The temporary file is never open to anyone else.
  OwnerOnly,
};

// Replaces `path` with `bytes` as one step (temporary file, fsync, rename).
// Returns false, leaving the old file untouched, when the file or its folder
// cannot be written.
bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes, Readers readers = Readers::Anyone);

// Makes `bytes` the content of `path` as a program that opens the file for
// writing would get it: replaced in one step wherever the folder takes a new
// file; where it does not, an existing writable file is truncated and written
// in place (not atomic then: a crash may leave it short). False, with the
// file untouched, when neither is possible.
bool WriteWholeFileOrInPlace(const std::filesystem::path& path, std::string_view bytes);

// Removes the temporary files that WriteWholeFile calls killed midway left
// beside `path` (".<name>.XXXXXX"): only regular files of this user with
// exactly that name form that no running write holds.
void RemoveLeftoverTemporaries(const std::filesystem::path& path);

// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// Folder of the running program file (from /proc/self/exe), no trailing slash.
std::filesystem::path ProgramDir();

}  // namespace vqtm::files
