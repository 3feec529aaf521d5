/*
 * Converts encoder state to and from line-based text, where each line starts with a keyword
 * followed by words and hex strings. Parsing reads one line at a time through LineReader, which
 * throws EncoderStateError naming the line, and ParseLine fills the state in place. Formatting
 * writes the header, then the button, then only the faults that differ from their defaults. The
 * kKinds table links each kind to its name, family code and memory size.
 */
#include "platform/onewire/EncoderState.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace vqtm::onewire {

namespace {

constexpr const char* kHeader = "# Virtual card encoder: the button on it and the faults it shows.";
// A DS1994's 0x220 bytes come out as 17 memory lines of 32 bytes each.
constexpr std::size_t kMemoryLineBytes = 32;

struct KindInfo {
  ButtonKind kind;
  const char* name;
  uint8_t family;
  std::size_t memorySize;
};

constexpr KindInfo kKinds[] = {
    {ButtonKind::Ds1991, "ds1991", kFamilyDs1991, 0},
    {ButtonKind::Ds1994, "ds1994", kFamilyDs1994, kDs1994MemorySize},
    {ButtonKind::Ds1996, "ds1996", kFamilyDs1996, kDs1996MemorySize},
};

const KindInfo& InfoOf(ButtonKind kind) {
  for (const auto& info : kKinds) {
    if (info.kind == kind) return info;
  }
  // Every ButtonKind has an entry, so this fallback is reached only for a value outside the enum.
  return kKinds[0];
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// kAlways is written as the word always, which Count reads back.
std::string CountText(int count) { return count == kAlways ? "always" : std::to_string(count); }

// Reads one line of the state file; every fault names the line it found.
class LineReader {
 public:
  LineReader(std::string line, int number) : stream_(line), number_(number) {}

  std::string Word() {
    std::string word;
    // Running out of words is an error, so every expected value must be present on the line.
    if (!(stream_ >> word)) Fail("a value is missing");
    return word;
  }

  void Expect(const std::string& word) {
    if (Word() != word) Fail("expected \"" + word + "\"");
  }

  template <std::size_t N>
  std::array<uint8_t, N> Bytes() {
    std::array<uint8_t, N> out{};
    HexInto(Word(), out.data(), N);
    return out;
  }

  void HexInto(const std::string& hex, uint8_t* out, std::size_t count) {
    // The length must be exact: 8 bytes need 16 digits.
    if (hex.size() != count * 2) Fail("expected " + std::to_string(count) + " hex bytes");
    for (std::size_t i = 0; i < count; ++i) {
      int hi = HexDigit(hex[2 * i]);
      int lo = HexDigit(hex[2 * i + 1]);
      if (hi < 0 || lo < 0) Fail("not a hex digit");
      out[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
  }

  unsigned long Number(int base, unsigned long max) {
    std::string word = Word();
    std::size_t used = 0;
    unsigned long value = 0;
    try {
      value = std::stoul(word, &used, base);
    } catch (const std::exception&) {
      Fail("not a number");
    }
    // A partly numeric word such as 12x leaves used short of the word's size and is rejected, as
    // is any value above max.
    if (used != word.size() || value > max) Fail("number out of range");
    return value;
  }

  int Count() {
    std::string word = Word();
    if (word == "always") return kAlways;
    // A second reader over the single word lets Number parse it while keeping the same line number
    // in its errors.
    LineReader inner(word, number_);
    // Counts run from 0 to one below kAlways, since that value is kept for the word always.
    return static_cast<int>(inner.Number(10, kAlways - 1));
  }

  void End() {
    std::string extra;
    if (stream_ >> extra) Fail("unexpected \"" + extra + "\"");
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw EncoderStateError("encoder state line " + std::to_string(number_) + ": " + what);
  }

 private:
  std::istringstream stream_;
  int number_;
};

ButtonImage& NeedButton(EncoderState& state, LineReader& line) {
  // Button-specific lines must follow a button line.
  if (!state.button) line.Fail("no button line before this one");
  return *state.button;
}

void ParseSubkey(ButtonImage& button, LineReader& line) {
  // The three fields must come in the order id, password, data.
  auto index = line.Number(10, 3);
  Subkey& key = button.subkeys[index];
  line.Expect("id");
  key.id = line.Bytes<kSubkeyIdSize>();
  line.Expect("password");
  key.password = line.Bytes<kPasswordSize>();
  line.Expect("data");
  key.data = line.Bytes<kSubkeyDataSize>();
}

void ParseMemory(ButtonImage& button, LineReader& line) {
  auto address = line.Number(16, 0xFFFF);
  std::string hex = line.Word();
  // An odd-length word rounds count down, and HexInto then rejects it because the length is not
  // exactly twice the count.
  std::size_t count = hex.size() / 2;
  // The range is checked before anything is written. On a DS1994, memory 0210 with 32 bytes fails
  // because 0x210 + 32 exceeds 0x220.
  if (address + count > button.memory.size()) line.Fail("memory beyond the end of the button");
  line.HexInto(hex, button.memory.data() + address, count);
}

void ParseLine(EncoderState& state, LineReader& line, const std::string& key) {
  if (key == "button") {
    auto kind = KindFromName(line.Word());
    if (!kind) line.Fail("unknown button kind");
    // A button line replaces any earlier button completely, with zeroed memory sized for its kind,
    // so the lines after it describe the new one.
    state.button = ButtonImage{};
    state.button->kind = *kind;
    state.button->memory.assign(MemorySizeOf(*kind), 0);
  } else if (key == "rom") {
    NeedButton(state, line).rom = line.Bytes<8>();
  } else if (key == "subkey3") {
    line.Expect("accepted");
    NeedButton(state, line).acceptsSubkey3 = true;
  } else if (key == "subkey") {
    ParseSubkey(NeedButton(state, line), line);
  } else if (key == "memory") {
    ParseMemory(NeedButton(state, line), line);
  } else if (key == "missing-presences") {
    state.faults.missingPresences = line.Count();
  } else if (key == "setup-failures") {
    state.faults.setupFailures = line.Count();
  } else if (key == "byte-errors-after") {
    state.faults.byteErrorsAfter = static_cast<int>(line.Number(10, kAlways - 1));
  } else if (key == "bad-cell") {
    CellFault cell;
    cell.address = static_cast<uint16_t>(line.Number(16, 0xFFFF));
    cell.xorMask = static_cast<uint8_t>(line.Number(16, 0xFF));
    // A mask of 00 would leave the stored value unchanged.
    if (cell.xorMask == 0) line.Fail("a bad cell needs a mask other than 00");
    state.faults.badCell = cell;
  } else {
    line.Fail("unknown entry \"" + key + "\"");
  }
  // Words left over after an entry make the line invalid.
  line.End();
}

void FormatButton(std::ostringstream& out, const ButtonImage& button) {
  out << "button " << KindName(button.kind) << "\n";
  out << "rom " << HexText(button.rom.data(), button.rom.size()) << "\n";
  // Only a DS1991 has subkeys, and subkey 3 is written only when it is accepted.
  if (button.kind == ButtonKind::Ds1991) {
    if (button.acceptsSubkey3) out << "subkey3 accepted\n";
    std::size_t count = button.acceptsSubkey3 ? 4 : 3;
    for (std::size_t i = 0; i < count; ++i) {
      const Subkey& key = button.subkeys[i];
      out << "subkey " << i << " id " << HexText(key.id.data(), key.id.size()) << " password "
          << HexText(key.password.data(), key.password.size()) << " data "
          << HexText(key.data.data(), key.data.size()) << "\n";
    }
  }
  for (std::size_t at = 0; at < button.memory.size(); at += kMemoryLineBytes) {
    std::size_t count = std::min(kMemoryLineBytes, button.memory.size() - at);
    char address[24];
    // Offsets print as four upper-case hex digits, such as 0200.
    std::snprintf(address, sizeof address, "%04zX", at);
    out << "memory " << address << " " << HexText(button.memory.data() + at, count) << "\n";
  }
}

void FormatFaults(std::ostringstream& out, const EncoderFaults& faults) {
  // Zero counts and empty optionals are left out, and the parser reads them back as the defaults.
  if (faults.missingPresences != 0) out << "missing-presences " << CountText(faults.missingPresences) << "\n";
  if (faults.setupFailures != 0) out << "setup-failures " << CountText(faults.setupFailures) << "\n";
  if (faults.byteErrorsAfter) out << "byte-errors-after " << *faults.byteErrorsAfter << "\n";
  if (faults.badCell) {
    char text[32];
    std::snprintf(text, sizeof text, "bad-cell %04X %02X\n", faults.badCell->address, faults.badCell->xorMask);
    out << text;
  }
}

}  // namespace

uint8_t FamilyCodeOf(ButtonKind kind) { return InfoOf(kind).family; }

std::size_t MemorySizeOf(ButtonKind kind) { return InfoOf(kind).memorySize; }

std::string KindName(ButtonKind kind) { return InfoOf(kind).name; }

std::optional<ButtonKind> KindFromName(const std::string& name) {
  for (const auto& info : kKinds) {
    if (name == info.name) return info.kind;
  }
  return std::nullopt;
}

ButtonImage BlankButton(ButtonKind kind) {
  ButtonImage button;
  button.kind = kind;
  button.rom = RandomRom(FamilyCodeOf(kind));
  button.memory.assign(MemorySizeOf(kind), 0);
  return button;
}

std::string HexText(const uint8_t* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    // The high nibble comes first: 0x5A becomes 5A.
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return out;
}

std::string FormatEncoderState(const EncoderState& state) {
  std::ostringstream out;
  // The header starts with #, so the parser skips it.
  out << kHeader << "\n";
  if (state.button) FormatButton(out, *state.button);
  FormatFaults(out, state.faults);
  return out.str();
}

EncoderState ParseEncoderState(const std::string& text) {
  EncoderState state;
  std::istringstream lines(text);
  std::string raw;
  int number = 0;
  while (std::getline(lines, raw)) {
    ++number;
    // Drops the carriage return of CRLF line endings.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    LineReader line(raw, number);
    std::string key;
    {
      std::istringstream probe(raw);
      // A separate probe reads the key, so blank and # lines are skipped before the reader is
      // used.
      if (!(probe >> key) || key[0] == '#') continue;
    }
    // Consumes the key so that ParseLine starts at the first value.
    line.Word();
    ParseLine(state, line, key);
  }
  return state;
}

}  // namespace vqtm::onewire
