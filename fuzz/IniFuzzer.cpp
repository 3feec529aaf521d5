// Fuzz target of the INI reader and of the options kept in "Option.ini".
//
// The input is the whole file. Whatever it holds, the reader answers every
// key without failing, the door-lock and the system options load, and their
// saves keep every line that is not theirs and read back as what was saved:
// after a save the file parses to the same options again.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz/FuzzInput.h"
#include "platform/ini/IniFile.h"
#include "service/settings/OptionUnit.h"
#include "service/settings/SysOptionUnit.h"
#include "support/TempDir.h"

namespace vqtm::fuzz {
namespace {

using TKey = std::pair<std::string, std::string>;  // section, key
using TValues = std::map<TKey, std::optional<std::string>>;

// The keys each owner writes on a save (the section names of the service,
// which the reader matches without regard to case).
const std::set<TKey> kOptionKeys = {
    {"doorlockoption", "portname"},   {"doorlockoption", "databasefile"}, {"doorlockoption", "password"},
    {"doorlockoption", "locktypename"}, {"doorlockoption", "systemcode"}, {"doorlockoption", "hotelcode"},
    {"doorlockoption", "alwaysopen"}, {"doorlockoption", "openinner"},   {"doorlockoption", "versionname"},
    {"doorlockoption", "currentcardno"}};
const std::set<TKey> kSysOptionKeys = {
    {"sysoption", "password"},        {"sysoption", "doorlockportno"},    {"sysoption", "policeportno"},
    {"sysoption", "memberportno"},    {"sysoption", "scanportno"},        {"doorlockoption", "delayminutes"},
    {"doorlockoption", "delayminutes2"}, {"doorlockoption", "usenativedoorlockdb"},
    {"doorlockoption", "savedoorlockrecord"}};

std::string Lower(std::string text) {
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The keys the file holds, found roughly line by line under the section
// header before them, and the keys of both owners; the reader decides which
// of them exist.
std::set<TKey> CandidateKeys(std::string_view content) {
  std::set<TKey> candidates(kOptionKeys.begin(), kOptionKeys.end());
  candidates.insert(kSysOptionKeys.begin(), kSysOptionKeys.end());
  std::string section;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string trimmed = Trimmed(line);
    if (!trimmed.empty() && trimmed.front() == '[') {
      section = Trimmed(std::string_view(trimmed).substr(1, trimmed.find(']') - 1));
    } else if (const std::size_t equals = line.find('='); equals != std::string_view::npos) {
      candidates.insert({section, Trimmed(line.substr(0, equals))});
    }
  }
  return candidates;
}

TValues ReadAll(const std::filesystem::path& file, const std::set<TKey>& keys) {
  const ini::IniFile ini(file);
  TValues values;
  for (const TKey& key : keys) {
    const std::optional<std::string> value = ini.ReadValue(key.first, key.second);
    VQTM_FUZZ_CHECK(!value || value->size() <= ini::kMaxValueLength, *value);
    ini.ReadInteger(key.first, key.second, 0);
    ini.ReadBool(key.first, key.second, false);
    values[key] = value;
  }
  return values;
}

// Lines that belong to neither owner read as they did before its save.
void CheckOthersKept(const TValues& before, const TValues& after, const std::set<TKey>& written) {
  for (const auto& [key, value] : before) {
    if (written.contains({Lower(key.first), Lower(key.second)})) continue;
    VQTM_FUZZ_CHECK(after.at(key) == value, key.first + "/" + key.second);
  }
}

// A text the profile rules hand back unchanged once it is written: no
// surrounding blanks, no enclosing quotes, no line break, not too long.
bool SurvivesAWrite(const std::string& text) {
  if (text.size() > ini::kMaxValueLength || text.find_first_of("\r\n") != std::string::npos) return false;
  if (!text.empty() && (IsBlank(text.front()) || IsBlank(text.back()))) return false;
  const bool quoted = text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front();
  return !quoted;
}

void CheckSameText(const std::string& saved, const std::string& loaded) {
  if (SurvivesAWrite(saved)) VQTM_FUZZ_CHECK(saved == loaded, saved + " / " + loaded);
}

void CheckOptionRoundTrip(const settings::TOption& saved, const std::filesystem::path& file) {
  settings::TOption loaded(file);
  loaded.Load();
  CheckSameText(saved.PortName, loaded.PortName);
  CheckSameText(saved.DataBaseFile, loaded.DataBaseFile);
  CheckSameText(saved.Password, loaded.Password);
  CheckSameText(saved.LockTypeName, loaded.LockTypeName);
  CheckSameText(saved.SystemCode, loaded.SystemCode);
  CheckSameText(saved.HotelCode, loaded.HotelCode);
  CheckSameText(saved.VersionName, loaded.VersionName);
  VQTM_FUZZ_CHECK(saved.AlwaysOpen == loaded.AlwaysOpen, "AlwaysOpen");
  VQTM_FUZZ_CHECK(saved.OpenInner == loaded.OpenInner, "OpenInner");
  // The card serial never goes back through a save and a load.
  VQTM_FUZZ_CHECK(saved.CurrentCardNo == loaded.CurrentCardNo, std::to_string(saved.CurrentCardNo));
}

void CheckSysOptionRoundTrip(const settings::TSysOption& saved, const std::filesystem::path& file) {
  settings::TSysOption loaded(file);
  loaded.Load();
  CheckSameText(saved.Password, loaded.Password);
  VQTM_FUZZ_CHECK(saved.DoorlockPortNo == loaded.DoorlockPortNo, "DoorlockPortNo");
  VQTM_FUZZ_CHECK(saved.PolicePortNo == loaded.PolicePortNo, "PolicePortNo");
  VQTM_FUZZ_CHECK(saved.MemberPortNo == loaded.MemberPortNo, "MemberPortNo");
  VQTM_FUZZ_CHECK(saved.ScanPortNo == loaded.ScanPortNo, "ScanPortNo");
  VQTM_FUZZ_CHECK(saved.DelayMinutes == loaded.DelayMinutes, "DelayMinutes");
  VQTM_FUZZ_CHECK(saved.DelayMinutes2 == loaded.DelayMinutes2, "DelayMinutes2");
  VQTM_FUZZ_CHECK(saved.UseNativeDoorlockDb == loaded.UseNativeDoorlockDb, "UseNativeDoorlockDb");
  VQTM_FUZZ_CHECK(saved.SaveDoorlockRecord == loaded.SaveDoorlockRecord, "SaveDoorlockRecord");
}

// A number read back as it was written, in decimal and in the hex forms.
void CheckIntegerText(int32_t number) {
  VQTM_FUZZ_CHECK(ini::ParseInteger(std::to_string(number)) == number, std::to_string(number));
  char hex[16];
  std::snprintf(hex, sizeof hex, "$%X", static_cast<uint32_t>(number));
  VQTM_FUZZ_CHECK(ini::ParseInteger(hex) == number, hex);
  std::snprintf(hex, sizeof hex, "0x%x", static_cast<uint32_t>(number));
  VQTM_FUZZ_CHECK(ini::ParseInteger(hex) == number, hex);
}

struct TOptionFolder {
  test::TempDir folder;
  // No installation settings: the defaults of the passwords come out empty.
  test::ScopedEnv install{"VQTM_INSTALL", (folder / "Install.ini").string()};
  std::filesystem::path file = folder / "Option.ini";
};

}  // namespace
}  // namespace vqtm::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace vqtm;
  using namespace vqtm::fuzz;
  static TOptionFolder place;
  FuzzInput input(data, size);
  CheckIntegerText(input.Int32());
  const std::string_view content = input.Rest();
  std::ofstream(place.file, std::ios::binary | std::ios::trunc).write(content.data(), content.size());

  const std::set<TKey> keys = CandidateKeys(content);
  const TValues original = ReadAll(place.file, keys);
  ini::IniFile(place.file).Text();

  settings::TOption option(place.file);
  option.Load();
  settings::TSysOption sysOption(place.file);
  sysOption.Load();

  option.Save();
  const TValues afterOption = ReadAll(place.file, keys);
  CheckOthersKept(original, afterOption, kOptionKeys);
  CheckOptionRoundTrip(option, place.file);

  sysOption.Save();
  CheckOthersKept(afterOption, ReadAll(place.file, keys), kSysOptionKeys);
  CheckSysOptionRoundTrip(sysOption, place.file);
  // The system options' save leaves the door-lock options as they were.
  CheckOptionRoundTrip(option, place.file);
  return 0;
}
