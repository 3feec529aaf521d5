/*
 * Holds the system options of the option file and checks and sets the administrator password. Load
 * reads each key with its default, and Save rewrites every key through RewriteOptionFile, which
 * loads the file afresh so the door-lock keys kept in the same file survive. An entry is trimmed
 * before it is compared or hashed. A stored value with the Argon2 prefix is verified by libsodium;
 * any other stored value is compared as plain text in constant time. SetPassword always stores a
 * fresh digest.
 */
#include "service/settings/SysOptionUnit.h"

#include <sodium.h>

#include <stdexcept>

#include "platform/files/FileAccess.h"
#include "platform/ini/IniFile.h"
#include "platform/install/InstallSettings.h"
#include "service/settings/OptionFile.h"

namespace vqtm::settings {
namespace {

constexpr const char* kSection = "SysOption";
constexpr const char* kDoorlockSection = "DoorlockOption";
constexpr std::string_view kDigestPrefix = "$argon2";

void InitSodium() {
  // The static local runs sodium_init once, even across threads; a negative result is kept, so
  // every later call throws again.
  static const int ready = sodium_init();
  if (ready < 0) throw std::runtime_error("libsodium could not be initialised");
}

// Interactive limits: the prompt answers at once, yet each guess still costs
// an attacker holding the file a full Argon2id run.
std::string DigestOf(const std::string& password) {
  InitSodium();
  char digest[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(digest, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw std::runtime_error("the password digest could not be computed");
  }
  // crypto_pwhash_str leaves a NUL-terminated string in the buffer, so the conversion stops at its
  // end.
  return digest;
}

bool MatchesDigest(const std::string& digest, const std::string& password) {
  InitSodium();
  return crypto_pwhash_str_verify(digest.c_str(), password.data(), password.size()) == 0;
}

bool MatchesPlainText(const std::string& stored, const std::string& password) {
  // sodium_memcmp needs equal lengths, so the sizes are checked first; an empty stored value
  // matches only an empty entry.
  return stored.size() == password.size() && sodium_memcmp(stored.data(), password.data(), stored.size()) == 0;
}

// Covers the bytes 0 to 32 only: bytes from 0x80 up, which start multibyte characters, are kept.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

TSysOption* SysOption = nullptr;

std::string TrimPassword(std::string_view entry) {
  size_t begin = 0;
  size_t end = entry.size();
  while (begin < end && IsBlankOrControl(entry[begin])) ++begin;
  while (end > begin && IsBlankOrControl(entry[end - 1])) --end;
  // For example, " ab\t" gives "ab"; an entry made only of such bytes gives an empty string.
  return std::string(entry.substr(begin, end - begin));
}

// The prefix "$argon2" is shared by the argon2id and argon2i strings that crypto_pwhash_str_verify
// accepts.
bool IsPasswordDigest(std::string_view stored) { return stored.starts_with(kDigestPrefix); }

TSysOption::TSysOption(std::filesystem::path fileName) : FileName(std::move(fileName)) {}

void TSysOption::Load() {
  const ini::IniFile file(FileName);
  Password = ReadText(file, kSection, "Password", install::Value("Service", "AdminPassword").value_or(""));
  DoorlockPortNo = file.ReadInteger(kSection, "DoorlockPortNo", 8886);
  PolicePortNo = file.ReadInteger(kSection, "PolicePortNo", 8885);
  MemberPortNo = file.ReadInteger(kSection, "MemberPortNo", 8883);
  ScanPortNo = file.ReadInteger(kSection, "ScanPortNo", 8881);
  // These keys live in the door-lock section, which TOption rewrites too; each owner writes only
  // its own keys there.
  DelayMinutes = file.ReadInteger(kDoorlockSection, "DelayMinutes", 0);
  DelayMinutes2 = file.ReadInteger(kDoorlockSection, "DelayMinutes2", 0);
  UseNativeDoorlockDb = file.ReadBool(kDoorlockSection, "UseNativeDoorlockDb", false);
  SaveDoorlockRecord = file.ReadBool(kDoorlockSection, "SaveDoorlockRecord", false);
}

void TSysOption::Save() {
  RewriteOptionFile(FileName, [this](ini::IniFile& file) {
    WriteText(file, kSection, "Password", Password);
    file.WriteInteger(kSection, "DoorlockPortNo", DoorlockPortNo);
    file.WriteInteger(kSection, "PolicePortNo", PolicePortNo);
    file.WriteInteger(kSection, "MemberPortNo", MemberPortNo);
    file.WriteInteger(kSection, "ScanPortNo", ScanPortNo);
    file.WriteInteger(kDoorlockSection, "DelayMinutes", DelayMinutes);
    file.WriteInteger(kDoorlockSection, "DelayMinutes2", DelayMinutes2);
    file.WriteBool(kDoorlockSection, "UseNativeDoorlockDb", UseNativeDoorlockDb);
    file.WriteBool(kDoorlockSection, "SaveDoorlockRecord", SaveDoorlockRecord);
  });
}

bool TSysOption::CheckPassword(std::string_view entered) const {
  const std::string password = TrimPassword(entered);
  // Only the entry is trimmed; the stored value is used exactly as Load read it.
  return IsPasswordDigest(Password) ? MatchesDigest(Password, password) : MatchesPlainText(Password, password);
}

void TSysOption::SetPassword(std::string_view newPassword) { Password = DigestOf(TrimPassword(newPassword)); }

void SysOptionUnitInitialization() {
  SysOption = new TSysOption(files::ProgramDir() / "Option.ini");
  SysOption->Load();
}

}  // namespace vqtm::settings
