/*
 * Parses a tmcard command line, maps its port through the installation's port settings to a
 * virtual encoder's state file, and then puts a blank button on, removes it, or prints what is on
 * it. RunTmCard checks for help first, ParseCommand turns the words into a Command, and Run looks
 * up the port and acts on the encoder. Results go to out and diagnostics to err.
 */
#include "tools/tmcard/TmCard.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/install/InstallSettings.h"
#include "platform/onewire/VirtualEncoder.h"
#include "platform/tmex/PortMap.h"

namespace vqtm::tmcard {

namespace {

using onewire::ButtonImage;
using onewire::ButtonKind;

constexpr const char* kUsage =
    "Usage: tmcard [--port N] put ds1991|ds1994|ds1996\n"
    "       tmcard [--port N] remove\n"
    "       tmcard [--port N] show\n"
    "       tmcard --help\n";
constexpr std::size_t kBytesPerLine = 32;

struct Command {
  int port = 1;
  std::string verb;
  std::optional<ButtonKind> kind;
};

std::optional<int> ParsePort(const std::string& text) {
  // The digit and length checks come first so that std::stoi cannot throw on letters or a sign, or
  // overflow; "40000" passes them but fails the range check below.
  if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), ::isdigit)) return std::nullopt;
  int port = std::stoi(text);
  if (port < 0 || port > 32767) return std::nullopt;
  return port;
}

// Nothing, with the reason in `error`, for a command line that is not one.
std::optional<Command> ParseCommand(std::vector<std::string> args, std::string& error) {
  Command command;
  // --port is only recognised as the first word; args is a copy, so dropping the two words here
  // leaves the caller's list untouched.
  if (!args.empty() && args[0] == "--port") {
    auto port = args.size() >= 2 ? ParsePort(args[1]) : std::nullopt;
    if (!port) {
      error = "--port needs a port number";
      return std::nullopt;
    }
    command.port = *port;
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) {
    error = "no command given";
    return std::nullopt;
  }
  command.verb = args[0];
  // put needs exactly one operand and remove and show none, so "put ds1994" has two words and
  // passes, while "show extra" fails the count check.
  std::size_t operands = command.verb == "put" ? 1 : 0;
  if (command.verb != "put" && command.verb != "remove" && command.verb != "show") {
    error = "unknown command \"" + command.verb + "\"";
    return std::nullopt;
  }
  if (args.size() != operands + 1) {
    error = "\"" + command.verb + "\" takes " + (operands == 1 ? "a button kind" : "no further argument");
    return std::nullopt;
  }
  if (operands == 1) {
    // kind is only set for put, which lets Run dereference it in that branch.
    command.kind = onewire::KindFromName(args[1]);
    if (!command.kind) {
      error = "unknown button kind \"" + args[1] + "\"";
      return std::nullopt;
    }
  }
  return command;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

std::string Hex(const uint8_t* bytes, std::size_t count) { return onewire::HexText(bytes, count); }

template <typename Container>
std::string Hex(const Container& bytes) {
  return Hex(bytes.data(), bytes.size());
}

void ShowSubkeys(const ButtonImage& button, std::ostream& out) {
  // Three subkeys are listed, or four when the button accepts subkey 3.
  std::size_t count = button.acceptsSubkey3 ? 4 : 3;
  for (std::size_t s = 0; s < count; ++s) {
    out << "Subkey " << s << " id:   " << Hex(button.subkeys[s].id) << "\n";
    out << "Subkey " << s << " data: " << Hex(button.subkeys[s].data) << "\n";
  }
}

void ShowMemory(const ButtonImage& button, std::ostream& out) {
  out << "Memory (" << button.memory.size() << " bytes):\n";
  // A 40-byte memory prints two lines: 0000 with 32 bytes and 0020 with 8, because the min stops
  // the last line at the end of memory.
  for (std::size_t at = 0; at < button.memory.size(); at += kBytesPerLine) {
    char address[24];
    std::snprintf(address, sizeof address, "%04zX", at);
    std::size_t count = std::min(kBytesPerLine, button.memory.size() - at);
    out << address << ": " << Hex(button.memory.data() + at, count) << "\n";
  }
}

void Show(const onewire::VirtualEncoder& encoder, const std::string& where, std::ostream& out) {
  auto button = encoder.Inspect();
  if (!button) {
    out << where << ": no button on the encoder\n";
    return;
  }
  out << where << ": " << Upper(onewire::KindName(button->kind)) << "\n";
  // The family code is the first ROM byte.
  out << "Family: " << Hex(button->rom.data(), 1) << "\n";
  out << "ROM:    " << Hex(button->rom) << "\n";
  if (button->kind == ButtonKind::Ds1991) {
    ShowSubkeys(*button, out);
  } else {
    ShowMemory(*button, out);
  }
}

int Run(const Command& command, std::ostream& out, std::ostream& err) {
  // The port needs an entry in [Ports], and that entry must name a virtual encoder state file; if
  // either is missing, the result is exit 1 and no encoder is opened.
  std::string key = tmex::PortKey(command.port);
  auto entry = tmex::PortEntry(command.port);
  if (!entry) {
    err << "tmcard: port " << command.port << " is not configured: no " << key << " in [Ports] of "
        << install::InstallFilePath().string() << "\n";
    return kExitFailed;
  }
  auto stateFile = tmex::VirtualEncoderFile(command.port);
  if (!stateFile) {
    err << "tmcard: port " << command.port << " is not a virtual encoder (" << key << "=" << *entry << ")\n";
    return kExitFailed;
  }
  onewire::VirtualEncoder encoder(*stateFile);
  std::string where = "Port " + std::to_string(command.port);
  if (command.verb == "put") {
    ButtonImage button = encoder.PutBlank(*command.kind);
    out << where << ": blank " << Upper(onewire::KindName(button.kind)) << " put on, ROM " << Hex(button.rom) << "\n";
  } else if (command.verb == "remove") {
    encoder.Remove();
    out << where << ": encoder empty\n";
  } else {
    Show(encoder, where, out);
  }
  return kExitOk;
}

bool AsksForHelp(const std::vector<std::string>& args) {
  // The help flag counts anywhere on the line, so it wins even over a line that would fail to
  // parse.
  return std::any_of(args.begin(), args.end(), [](const std::string& arg) { return arg == "--help" || arg == "-h"; });
}

}  // namespace

int RunTmCard(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (AsksForHelp(args)) {
    out << kUsage;
    return kExitOk;
  }
  std::string error;
  auto command = ParseCommand(args, error);
  if (!command) {
    err << "tmcard: " << error << "\n" << kUsage;
    return kExitUsage;
  }
  // An exception from the port lookup or the encoder becomes a one-line message and the failure
  // exit code.
  try {
    return Run(*command, out, err);
  } catch (const std::exception& e) {
    err << "tmcard: " << e.what() << "\n";
    return kExitFailed;
  }
}

}  // namespace vqtm::tmcard
