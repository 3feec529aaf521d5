// Settings of the installation ("Install.ini"): the secrets of the card
// libraries and of the lock database, the initial passwords, the about box
// texts and the map from port names to devices.
//
// The file is the one named by the environment variable VQTM_INSTALL, else
// "Install.ini" beside the running program. It is read afresh on every call,
// so nothing is cached across a card library call and tests can point a
// process at another file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vqtm::install {

// Full path of the installation settings file in force now.
std::filesystem::path InstallFilePath();

// Folder that holds the installation settings file.
std::filesystem::path InstallDir();

// The value of `key` in `section`, or nothing when the file, section or key is
// absent. Present-but-empty keys give an empty text.
std::optional<std::string> Value(const std::string& section, const std::string& key);

// A path named by a setting: relative paths are taken from the folder of the
// installation settings file.
std::filesystem::path ResolvePath(const std::string& setting);

// A setting of exactly `count` ASCII decimal digits (the card passwords), or
// nothing when it is absent or has any other form.
std::optional<std::string> DigitValue(const std::string& section, const std::string& key, std::size_t count);

// Bytes given as hexadecimal digits (no separators). Nothing when the text is
// not exactly `count` bytes of hex.
std::optional<std::string> HexBytes(const std::string& text, std::size_t count);

}  // namespace vqtm::install
