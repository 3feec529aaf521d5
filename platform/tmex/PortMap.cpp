/*
 * Reads a port's entry from the [Ports] settings under its TMEX key and takes the state file out
 * of a virtual-encoder entry.
 */
#include "platform/tmex/PortMap.h"

#include "platform/install/InstallSettings.h"

namespace vqtm::tmex {

std::string PortKey(int port) { return "TMEX" + std::to_string(port); }

std::optional<std::string> PortEntry(int port) {
  // A negative port has no key, and an empty value counts as not configured.
  if (port < 0) return std::nullopt;
  auto entry = install::Value("Ports", PortKey(port));
  if (!entry || entry->empty()) return std::nullopt;
  return entry;
}

std::optional<std::filesystem::path> VirtualEncoderFile(int port) {
  auto entry = PortEntry(port);
  std::string prefix = kVirtualPrefix;
  // "virtual:" alone names no file, so it is refused like an entry of another kind.
  if (!entry || entry->compare(0, prefix.size(), prefix) != 0 || entry->size() == prefix.size()) {
    return std::nullopt;
  }
  return install::ResolvePath(entry->substr(prefix.size()));
}

}  // namespace vqtm::tmex
