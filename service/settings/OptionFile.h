// Reads and writes of "Option.ini" shared by the door-lock and the system
// options: the file holds code page 936 text while the options hold UTF-8, and
// both owners rewrite the same file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/ini/IniFile.h"

namespace vqtm::settings {

// The text of a key in UTF-8, or `def` when the key is absent.
std::string ReadText(const ini::IniFile& file, const std::string& section, const std::string& key,
                     const std::string& def);

// Stores UTF-8 text as code page 936.
void WriteText(ini::IniFile& file, const std::string& section, const std::string& key,
               const std::string& utf8);

// Loads the file, lets `writeKeys` change it and replaces it on disk in one
// step. Rewrites of option files never overlap: each reads the file only after
// the one before it has replaced it, so no owner's save puts back an older
// value of another owner's key. The file holds the lock-system password, so
// it is written for its owner only, and what earlier saves that were killed
// left beside it goes first. Throws ini::IniError when the file cannot be
// written; the file then stays as it was.
void RewriteOptionFile(const std::filesystem::path& path, const std::function<void(ini::IniFile&)>& writeKeys);

// Removes the temporary files that saves killed midway left beside the
// option file at `path`: they carry its passwords as well.
void RemoveInterruptedSaves(const std::filesystem::path& path);

}  // namespace vqtm::settings
