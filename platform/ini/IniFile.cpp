/*
 * Reads and edits an INI file held as a list of lines, each remembering whether it ended in CRLF.
 * Lookups scan for the first header that matches the section, then for the first key up to the
 * next header. Writes change only the list, and Text() rebuilds the bytes from it. UpdateFile then
 * hands those bytes to WriteWholeFile, so nothing reaches the disk until it is called.
 */
#include "platform/ini/IniFile.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string_view>

namespace vqtm::ini {

namespace {

// The three bytes that a UTF-8 editor may put before the first line.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Strips only spaces and tabs; a carriage return is already gone, because the loader removes it
// from each line.
std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Compares byte by byte after toupper, so "port" matches "PORT" and names of different lengths
// never match.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::toupper(x) == std::toupper(y);
         });
}

// The section name of a header line, or nothing for other lines.
std::optional<std::string> SectionName(const std::string& line) {
  // A line counts as a header when its trimmed text starts with '['. The name runs up to the first
  // ']' or, without one, to the end, so "[ Opts ] x" gives "Opts".
  std::string t = Trim(line);
  if (t.empty() || t[0] != '[') return std::nullopt;
  auto close = t.find(']');
  std::string name = close == std::string::npos ? t.substr(1) : t.substr(1, close - 1);
  return Trim(name);
}

// The key of a "key=value" line, or nothing for comments and other lines.
std::optional<std::string> KeyName(const std::string& line) {
  std::string t = Trim(line);
  // The comment test uses the trimmed text, but the '=' is searched in the raw line. The key is
  // everything before the first '=', so "  Port = 8080" gives "Port".
  if (t.empty() || t[0] == ';') return std::nullopt;
  auto eq = line.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return Trim(line.substr(0, eq));
}

std::string ValueOf(const std::string& line) {
  // Only the first '=' splits the line, so a value may itself contain '='. The quotes are removed
  // only as a matching pair: 'abc' gives abc, while "abc' is kept as written. The length cut is
  // made after unquoting.
  std::string v = Trim(line.substr(line.find('=') + 1));
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  if (v.size() > kMaxValueLength) v.resize(kMaxValueLength);
  return v;
}

}  // namespace

IniError::IniError(const std::filesystem::path& path)
    : std::runtime_error("Unable to write to " + path.string()) {}

std::optional<int32_t> ParseInteger(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // A sign or prefix with no digits after it, such as "-" or "0x", gives nothing.
  if (i >= text.size()) return std::nullopt;

  uint64_t value = 0;
  // The decimal limit is 2^31 so that "-2147483648" can be read; a positive value that large is
  // turned away below. In hex the whole 32-bit range is allowed. Checking after every digit keeps
  // the 64-bit sum far from overflow.
  const uint64_t limit = hex ? 0xFFFFFFFFull : 0x80000000ull;
  for (; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int digit;
    if (std::isdigit(c)) {
      digit = c - '0';
    } else if (hex && std::isxdigit(c)) {
      // For letters only: 'f' becomes 'F', which gives 15.
      digit = std::toupper(c) - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    if (value > limit) return std::nullopt;
  }
  if (hex) {
    // A hex number is a 32-bit pattern: $FFFFFFFF is -1.
    auto bits = static_cast<int32_t>(static_cast<uint32_t>(value));
    // The sign negates the bit pattern, so "-$1" gives 0u - 1 = 0xFFFFFFFF, which is -1.
    return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(bits)) : bits;
  }
  if (!negative && value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
  // The value is at most 2^31 here, so negating it in 64 bits and casting to int32_t cannot
  // overflow.
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(value)) : static_cast<int32_t>(value);
}

// A file that cannot be read leaves no lines and finalNewline_ true, so it acts as an empty file.
IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {
  auto content = files::ReadWholeFile(path_);
  if (!content) return;
  std::string_view s = *content;
  if (s.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) {
    byteOrderMark_ = true;
    s.remove_prefix(kUtf8ByteOrderMark.size());
  }
  std::size_t start = 0;
  while (start < s.size()) {
    auto nl = s.find('\n', start);
    // A file ending in "\n" stops with start at the end, so no empty line is added after the last
    // one.
    std::string line(s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    bool crlf = !line.empty() && line.back() == '\r';
    if (crlf) line.pop_back();
    // The unterminated last line is marked crlf so that, once a line is appended after it, it is
    // followed by "\r\n". Text() still writes it with no break while finalNewline_ is false.
    lines_.push_back({line, crlf || nl == std::string_view::npos});
    if (nl == std::string_view::npos) {
      finalNewline_ = false;
      break;
    }
    start = nl + 1;
  }
}

// When a section appears twice, only the first header is ever found by reads or writes.
std::optional<std::size_t> IniFile::FindSection(const std::string& section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    auto name = SectionName(lines_[i].text);
    if (name && SameName(*name, section)) return i;
  }
  return std::nullopt;
}

// Returns the index of the next header, or lines_.size() when this is the last section.
std::size_t IniFile::SectionEnd(std::size_t sectionLine) const {
  std::size_t i = sectionLine + 1;
  while (i < lines_.size() && !SectionName(lines_[i].text)) ++i;
  return i;
}

std::optional<std::size_t> IniFile::FindKey(std::size_t sectionLine, const std::string& key) const {
  std::size_t end = SectionEnd(sectionLine);
  for (std::size_t i = sectionLine + 1; i < end; ++i) {
    auto name = KeyName(lines_[i].text);
    if (name && SameName(*name, key)) return i;
  }
  return std::nullopt;
}

bool IniFile::SectionExists(const std::string& section) const { return FindSection(section).has_value(); }

std::optional<std::string> IniFile::ReadValue(const std::string& section, const std::string& key) const {
  auto s = FindSection(section);
  if (!s) return std::nullopt;
  auto k = FindKey(*s, key);
  if (!k) return std::nullopt;
  return ValueOf(lines_[*k].text);
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& def) const {
  auto v = ReadValue(section, key);
  if (v) return *v;
  // The default is cut to the same length as a stored value.
  return def.size() > kMaxValueLength ? def.substr(0, kMaxValueLength) : def;
}

int32_t IniFile::ReadInteger(const std::string& section, const std::string& key, int32_t def) const {
  auto v = ReadValue(section, key);
  if (!v) return def;
  // A present value that does not parse gives def, not 0.
  return ParseInteger(*v).value_or(def);
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  // Any nonzero number reads as true. Text such as "true" does not parse, so it gives the default.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  std::string line = key + "=" + value;
  auto s = FindSection(section);
  if (!s) {
    // A last line with no line break gets one, so the new header starts on its own line.
    if (!lines_.empty() && !finalNewline_) lines_.back().crlf = true;
    lines_.push_back({"[" + section + "]", true});
    lines_.push_back({line, true});
    finalNewline_ = true;
    return;
  }
  // The whole line is replaced, so the old spacing and quotes around the value are lost.
  if (auto k = FindKey(*s, key)) {
    lines_[*k].text = line;
    return;
  }
  // After the section's last non-blank line, like the profile functions.
  std::size_t at = SectionEnd(*s);
  while (at > *s + 1 && Trim(lines_[at - 1].text).empty()) --at;
  if (at == lines_.size() && !finalNewline_ && !lines_.empty()) {
    lines_.back().crlf = true;
    finalNewline_ = true;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line{line, true});
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

std::string IniFile::Text() const {
  // The byte-order mark is written back only when the file had one when it was loaded.
  std::string out(byteOrderMark_ ? kUtf8ByteOrderMark : std::string_view());
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i].text;
    bool last = i + 1 == lines_.size();
    if (last && !finalNewline_) break;
    // Each line gets back the ending it had when read; lines added by writes get CRLF.
    out += lines_[i].crlf ? "\r\n" : "\n";
  }
  return out;
}

void IniFile::UpdateFile(files::Readers readers) const {
  // The error names the absolute path, so a relative path stays traceable whatever the current
  // folder is.
  if (!files::WriteWholeFile(path_, Text(), readers)) throw IniError(std::filesystem::absolute(path_));
}

std::string ReadProfileString(const std::filesystem::path& file, const std::string& section,
                              const std::string& key, const std::string& def) {
  return IniFile(file).ReadString(section, key, def);
}

int32_t ReadProfileInteger(const std::filesystem::path& file, const std::string& section,
                           const std::string& key, int32_t def) {
  return IniFile(file).ReadInteger(section, key, def);
}

void WriteProfileString(const std::filesystem::path& file, const std::string& section,
                        const std::string& key, const std::string& value) {
  // Loads the file, changes it and rewrites it whole on every call; a refused write raises
  // IniError.
  IniFile ini(file);
  ini.WriteString(section, key, value);
  ini.UpdateFile();
}

}  // namespace vqtm::ini
