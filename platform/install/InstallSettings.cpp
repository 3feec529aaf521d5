/*
 * Finds the installation settings file and reads single values from it, opening it again on every
 * call. Settings that name paths are taken relative to that file's folder. Two checks accept only
 * values of a fixed form: a fixed count of decimal digits, or hex text turned into bytes.
 */
#include "platform/install/InstallSettings.h"

#include <cctype>
#include <cstdlib>

#include "platform/files/FileAccess.h"
#include "platform/ini/IniFile.h"

namespace vqtm::install {

std::filesystem::path InstallFilePath() {
  const char* named = std::getenv("VQTM_INSTALL");
  // An empty VQTM_INSTALL counts as unset. A relative value is taken from the current folder.
  if (named != nullptr && *named != '\0') return std::filesystem::absolute(named);
  return files::ProgramDir() / "Install.ini";
}

std::filesystem::path InstallDir() { return InstallFilePath().parent_path(); }

std::optional<std::string> Value(const std::string& section, const std::string& key) {
  return ini::IniFile(InstallFilePath()).ReadValue(section, key);
}

std::filesystem::path ResolvePath(const std::string& setting) {
  std::filesystem::path p(setting);
  if (p.is_absolute()) return p;
  return InstallDir() / p;
}

std::optional<std::string> DigitValue(const std::string& section, const std::string& key,
                                      std::size_t count) {
  auto text = Value(section, key);
  // Text of the wrong length is turned away before any digit is checked.
  if (!text || text->size() != count) return std::nullopt;
  for (char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return text;
}

std::optional<std::string> HexBytes(const std::string& text, std::size_t count) {
  if (text.size() != count * 2) return std::nullopt;
  std::string out;
  out.reserve(count);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned char hi = static_cast<unsigned char>(text[i]);
    unsigned char lo = static_cast<unsigned char>(text[i + 1]);
    if (!std::isxdigit(hi) || !std::isxdigit(lo)) return std::nullopt;
    auto nibble = [](unsigned char c) { return std::isdigit(c) ? c - '0' : std::toupper(c) - 'A' + 10; };
    // Each pair of hex digits gives one byte, so "0A1f" with count 2 gives the bytes 0x0A and
    // 0x1F.
    out.push_back(static_cast<char>(nibble(hi) * 16 + nibble(lo)));
  }
  return out;
}

}  // namespace vqtm::install
