// One adapter behind a driver session: what TMSetup, TMTouchReset,
// TMTouchByte and TMClose do on a port. The [Ports] entry of the port names
// the kind of adapter by its prefix ("virtual:<state file>", ...).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vqtm::tmex {

inline constexpr int16_t kSetupReady = 1;
inline constexpr int16_t kSetupFailed = 0;
inline constexpr int16_t kPresence = 1;
inline constexpr int16_t kNoPresence = 0;
// The answer of a byte exchange that did not take place.
inline constexpr int16_t kDriverError = -1;

class BusBackend {
 public:
  virtual ~BusBackend() = default;
  virtual int16_t Setup() = 0;
  virtual int16_t TouchReset() = 0;
  // The byte seen on the line (0..255), or kDriverError.
  virtual int16_t TouchByte(uint8_t out) = 0;
  // Releases the adapter; later calls on the backend are not made.
  virtual void Close() = 0;
};

// The adapter for a [Ports] entry; nothing for an unknown prefix or an adapter
// that cannot be opened now.
std::unique_ptr<BusBackend> OpenBusBackend(const std::string& portEntry);

}  // namespace vqtm::tmex
