/*
 * Converts option text between the file's code page 936 and UTF-8, and serialises rewrites of
 * option files: one process-wide mutex, shared by every path, covers loading, changing and
 * replacing the file, so two owners' saves never interleave.
 */
#include "service/settings/OptionFile.h"

#include <mutex>

#include "platform/files/FileAccess.h"
#include "platform/text/Cp936.h"

namespace vqtm::settings {

std::string ReadText(const ini::IniFile& file, const std::string& section, const std::string& key,
                     const std::string& def) {
  const auto value = file.ReadValue(section, key);
  return value ? text::Cp936ToUtf8(*value) : def;
}

void WriteText(ini::IniFile& file, const std::string& section, const std::string& key,
               const std::string& utf8) {
  file.WriteString(section, key, text::Utf8ToCp936(utf8));
}

void RewriteOptionFile(const std::filesystem::path& path, const std::function<void(ini::IniFile&)>& writeKeys) {
  static std::mutex rewriting;
  std::lock_guard lock(rewriting);
  // Leftovers are removed under the lock, so no running save has its temporary deleted midway.
  RemoveInterruptedSaves(path);
  ini::IniFile file(path);
  writeKeys(file);
  file.UpdateFile(files::Readers::OwnerOnly);
}

void RemoveInterruptedSaves(const std::filesystem::path& path) { files::RemoveLeftoverTemporaries(path); }

}  // namespace vqtm::settings
