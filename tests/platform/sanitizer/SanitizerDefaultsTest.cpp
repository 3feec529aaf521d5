// Every program of the AddressSanitizer build carries its runtime defaults
// with it: whatever ASAN_OPTIONS it is started with, or none, the leak
// check keeps away from the dynamic TLS guess that crashed its tracer at
// exit, while the options given from outside keep their effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/FileAccess.h"
#include "support/ShellCommand.h"

namespace vqtm::sanitizer {
namespace {

using test::ShellQuote;

// What `command` writes to standard output, run by the shell; fails the
// test when it does not end with status 0.
std::string OutputOf(const std::string& command) {
  const test::CommandResult run = test::RunCommand(command);
  EXPECT_EQ(run.exitCode, 0) << command;
  return run.output;
}

// The value the runtime reports for `flag` in its list of flags, which
// reads "\t<flag>\n\t\t- <what it does> (Current Value: <value>)\n".
std::optional<std::string> FlagValue(const std::string& flags, const std::string& flag) {
  const std::string heading = "\t" + flag + "\n";
  const std::size_t at = flags.find(heading);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t lineEnd = flags.find('\n', at + heading.size());
  const std::string line = flags.substr(at + heading.size(), lineEnd - at - heading.size());
  const std::string marker = "(Current Value: ";
  const std::size_t value = line.rfind(marker);
  if (value == std::string::npos || line.back() != ')') return std::nullopt;
  return line.substr(value + marker.size(), line.size() - value - marker.size() - 1);
}

// The runtime's flags of this very program when started with
// `asanOptions` (none when absent) from outside. The list is asked for
// through LSAN_OPTIONS, which the runtime reads after ASAN_OPTIONS, so
// ASAN_OPTIONS is exactly what the caller gives.
std::string FlagsWhenStartedWith(const std::optional<std::string>& asanOptions) {
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string asan = asanOptions ? "ASAN_OPTIONS=" + ShellQuote(*asanOptions) : "-u ASAN_OPTIONS";
  return OutputOf("env " + asan + " LSAN_OPTIONS=help=1 " + ShellQuote(program) +
                  " --gtest_list_tests 2>&1 >/dev/null");
}

struct StartCase {
  const char* what;
  std::optional<std::string> asanOptions;
  const char* interceptTlsGetAddr;
  const char* detectLeaks;
  const char* abortOnError;
};

TEST(SanitizerDefaultsTest, AProgramKeepsTheTlsInterceptionOffWhateverOptionsItIsStartedWith) {
  const StartCase cases[] = {
      {"no ASAN_OPTIONS", std::nullopt, "false", "true", "false"},
      {"scripts/test's options", "detect_leaks=1:abort_on_error=0", "false", "true", "false"},
      {"options of someone else's", "detect_leaks=0:abort_on_error=1", "false", "false", "true"},
      {"options that name the flag", "intercept_tls_get_addr=1", "true", "true", "false"},
  };
  for (const StartCase& c : cases) {
    const std::string flags = FlagsWhenStartedWith(c.asanOptions);
    auto value = [&](const char* flag) { return FlagValue(flags, flag).value_or("(not listed)"); };
    EXPECT_EQ(value("intercept_tls_get_addr"), c.interceptTlsGetAddr) << c.what;
    EXPECT_EQ(value("detect_leaks"), c.detectLeaks) << c.what;
    EXPECT_EQ(value("abort_on_error"), c.abortOnError) << c.what;
  }
}

// Built programs, not shared libraries: regular, executable ELF files.
bool IsProgram(const std::filesystem::directory_entry& entry) {
  using std::filesystem::perms;
  if (!entry.is_regular_file() || entry.path().filename().string().find(".so") != std::string::npos) return false;
  if ((entry.status().permissions() & perms::owner_exec) == perms::none) return false;
  char magic[4] = {};
  std::ifstream(entry.path(), std::ios::binary).read(magic, sizeof magic);
  return std::string(magic, sizeof magic) == "\x7f" "ELF";
}

// The runtime is a shared library here: it reaches a program's defaults
// only where the program exports them.
TEST(SanitizerDefaultsTest, EveryProgramOfTheBuildExportsItsDefaultsToTheRuntime) {
  std::vector<std::string> programs;
  for (const auto& entry : std::filesystem::directory_iterator(files::ProgramDir())) {
    if (IsProgram(entry)) programs.push_back(entry.path().filename().string());
  }
  // Whatever else the build holds (the service and cardprobe, where it has
  // the windows), a tool and this test are among them.
  for (const char* expected : {"tmcard", "sanitizer_tests"}) {
    EXPECT_NE(std::find(programs.begin(), programs.end(), expected), programs.end()) << expected;
  }
  for (const std::string& program : programs) {
    const std::string symbols =
        OutputOf("nm -D --defined-only " + ShellQuote((files::ProgramDir() / program).string()));
    EXPECT_NE(symbols.find(" T __asan_default_options\n"), std::string::npos) << program;
  }
}

}  // namespace
}  // namespace vqtm::sanitizer
