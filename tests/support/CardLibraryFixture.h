// An installation for tests of the card libraries: a private folder with an
// Install.ini that carries test secrets of its own ([CardLibrary]) and a
// virtual encoder on a driver port ([Ports]), the process pointed at it
// through VQTM_INSTALL, and the current directory moved into the folder so
// that the card image file lands there. Everything is undone afterwards.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "support/TempDir.h"

namespace vqtm::test {

// Moves the process into `folder` for the life of the object.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::filesystem::path& folder) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedCurrentDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

 private:
  std::filesystem::path old_;
};

// The test installation's card secrets, as Install.ini gives them.
struct TestCardSecrets {
  static constexpr const char* kCardPassword = "31415926";
  static constexpr const char* kMarkerPassword = "C0FFEE0BADF00D42";
  static constexpr const char* kSystemMarker = "7E57CA4D5EC12E7A01";

  static std::array<uint8_t, 8> CardPassword() {
    std::array<uint8_t, 8> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(kCardPassword[i]);
    return bytes;
  }
  static std::array<uint8_t, 8> MarkerPassword() { return Hex<8>(kMarkerPassword); }
  static std::array<uint8_t, 9> SystemMarker() { return Hex<9>(kSystemMarker); }

  template <std::size_t N>
  static std::array<uint8_t, N> Hex(const char* text) {
    std::array<uint8_t, N> bytes{};
    for (std::size_t i = 0; i < N; ++i) bytes[i] = static_cast<uint8_t>(std::stoi(std::string(text + 2 * i, 2), nullptr, 16));
    return bytes;
  }
};

class CardLibraryFixture {
 public:
  static constexpr int kDefaultPort = 1;

  explicit CardLibraryFixture(int port = kDefaultPort)
      : port_(port),
        install_("VQTM_INSTALL", (dir_ / "Install.ini").string()),
        cwd_(dir_.path()) {
    cardLibrary_ = {{"CardPassword", TestCardSecrets::kCardPassword},
                    {"MarkerPassword", TestCardSecrets::kMarkerPassword},
                    {"SystemMarker", TestCardSecrets::kSystemMarker}};
    WriteInstallIni();
  }

  int Port() const { return port_; }
  const std::filesystem::path& Dir() const { return dir_.path(); }
  std::filesystem::path InstallFile() const { return dir_ / "Install.ini"; }
  // The virtual encoder's state file behind Port().
  std::filesystem::path StateFile() const { return dir_ / StateFileName(); }
  // Where a card read leaves its image: the current directory.
  std::filesystem::path CardImageFile() const { return dir_ / "zrtmcard.dat"; }

  // Sets (or, with nothing, removes) one key of [CardLibrary] and rewrites Install.ini.
  void SetCardLibraryValue(const std::string& key, const std::optional<std::string>& value) {
    if (value) {
      cardLibrary_[key] = *value;
    } else {
      cardLibrary_.erase(key);
    }
    WriteInstallIni();
  }

  // Rewrites Install.ini as Windows editors save it: a UTF-8 byte-order mark
  // right before the first section.
  void SaveWithByteOrderMark() {
    byteOrderMark_ = true;
    WriteInstallIni();
  }

 private:
  std::string StateFileName() const { return "encoder" + std::to_string(port_) + ".card"; }

  void WriteInstallIni() const {
    std::ofstream out(InstallFile(), std::ios::binary | std::ios::trunc);
    if (byteOrderMark_) out << "\xEF\xBB\xBF";
    out << "[CardLibrary]\r\n";
    for (const auto& [key, value] : cardLibrary_) out << key << "=" << value << "\r\n";
    out << "[Ports]\r\nTMEX" << port_ << "=virtual:" << StateFileName() << "\r\n";
  }

  int port_;
  TempDir dir_;
  ScopedEnv install_;
  ScopedCurrentDir cwd_;
  std::map<std::string, std::string> cardLibrary_;
  bool byteOrderMark_ = false;
};

}  // namespace vqtm::test
