// Private-profile reads and writes on INI files, with the rules of the Windows
// profile functions that the service's settings were written against.
//
// Sections and keys compare without regard to case. A read value loses the
// blanks around it and one pair of enclosing quotes, and is cut to 2047
// characters; a present key with an empty value reads as empty text, only an
// absent key gives the default. Values are 8-bit text as stored in the file.
// A UTF-8 byte-order mark that a Windows editor put at the start is no part of
// the first line (it would hide the first section) and is written back as it
// was. Writes keep every other line of the file and append a missing section;
// each write replaces the file as a whole, so a crash never leaves half a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files/FileAccess.h"

namespace vqtm::ini {

// Raised by a write that the file or its folder refuses: "Unable to write to <path>".
class IniError : public std::runtime_error {
 public:
  explicit IniError(const std::filesystem::path& path);
};

// Longest value a read returns, as with a 2048-byte profile buffer.
inline constexpr std::size_t kMaxValueLength = 2047;

// Parses integer text the way the options were always read: decimal with an
// optional sign, or hex after "0x", "0X" or "$". Nothing for anything else or
// for a number outside the signed 32-bit range.
std::optional<int32_t> ParseInteger(const std::string& text);

// One INI file held in memory. Reads see the file as it was when loaded plus
// the writes made since; UpdateFile() puts the writes on disk.
class IniFile {
 public:
  // Loads the file; a missing or unreadable file is an empty one.
  explicit IniFile(std::filesystem::path path);

  const std::filesystem::path& FileName() const { return path_; }

  // The value as the profile functions return it, or nothing when absent.
  std::optional<std::string> ReadValue(const std::string& section, const std::string& key) const;
  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;
  bool SectionExists(const std::string& section) const;

  // Changes the file in memory only.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);
  void WriteBool(const std::string& section, const std::string& key, bool value);

  // Writes the whole file at once; throws IniError when it cannot be written,
  // in which case the file on disk stays as it was.
  void UpdateFile(files::Readers readers = files::Readers::Anyone) const;

  // The file's bytes as UpdateFile would write them.
  std::string Text() const;

 private:
  struct Line {
    std::string text;
    bool crlf = true;
  };
  std::optional<std::size_t> FindSection(const std::string& section) const;
  std::optional<std::size_t> FindKey(std::size_t sectionLine, const std::string& key) const;
  std::size_t SectionEnd(std::size_t sectionLine) const;

  std::filesystem::path path_;
  bool byteOrderMark_ = false;
  std::vector<Line> lines_;
  bool finalNewline_ = true;
};

// One-call forms: every read loads the file, every write rewrites it at once.
std::string ReadProfileString(const std::filesystem::path& file, const std::string& section,
                              const std::string& key, const std::string& def);
int32_t ReadProfileInteger(const std::filesystem::path& file, const std::string& section,
                           const std::string& key, int32_t def);
void WriteProfileString(const std::filesystem::path& file, const std::string& section,
                        const std::string& key, const std::string& value);

}  // namespace vqtm::ini
