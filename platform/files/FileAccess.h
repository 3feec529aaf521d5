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

// Replaces `path` with `bytes` as one step (temporary file, fsync, rename).
// Keeps the permission bits of an existing file. Returns false, leaving the old
// file untouched, when the file or its folder cannot be written.
bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes);

// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// Folder of the running program file (from /proc/self/exe), no trailing slash.
std::filesystem::path ProgramDir();

}  // namespace vqtm::files
