/*
 * Picks the backend for a [Ports] entry by matching the entry's start against a fixed table of
 * prefixes, then hands the rest of the entry to that kind's open function.
 */
#include "platform/tmex/BusBackend.h"

#include "platform/tmex/SerialBusBackend.h"
#include "platform/tmex/VirtualBusBackend.h"

namespace vqtm::tmex {

namespace {

struct BackendKind {
  const char* prefix;
  std::unique_ptr<BusBackend> (*open)(const std::string& location);
};

// One line per kind of adapter.
constexpr BackendKind kBackendKinds[] = {
    {"virtual:", &OpenVirtualBackend},
    {"serial:", &OpenSerialBackend},
};

}  // namespace

std::unique_ptr<BusBackend> OpenBusBackend(const std::string& portEntry) {
  for (const auto& kind : kBackendKinds) {
    std::string prefix = kind.prefix;
    // The first matching prefix wins; an entry shorter than the prefix simply does not match.
    if (portEntry.compare(0, prefix.size(), prefix) == 0) return kind.open(portEntry.substr(prefix.size()));
  }
  return nullptr;
}

}  // namespace vqtm::tmex
