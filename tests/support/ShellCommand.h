// A command run by the shell, as a person types it, and what it printed on
// its standard output.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace vqtm::test {

struct CommandResult {
  // The command's exit status, or -1 where it did not end by itself (or
  // could not be started).
  int exitCode = -1;
  std::string output;
};

// `text` as one word of a shell command, whatever it holds.
inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace vqtm::test
