// The police device as the service knows it: the source of the identity data
// of the current guest, which police mode hands out on every request.
//
// The service holds no police device of its own; a run that serves police mode
// stores one in PoliceDevice. The request threads and the main window ask it at
// the same time, so a device must answer GetCurrentGuest from any thread.
#pragma once

#include <optional>
#include <string>

namespace vqtm::device {

// The guest record a police device hands out. Texts are UTF-8; GenderID holds
// a decimal integer, the other fields are passed on as they stand.
struct TGuestInfo {
  std::string RoomNo;
  std::string EnterTime;
  std::string IdCardNo;
  std::string Name;
  std::string Nationality;
  std::string GenderID;
  std::string CountryCode;
  std::string ProvinceCode;
  std::string Address;
  std::string Birthday;
};

class TBasePolice {
 public:
  virtual ~TBasePolice() = default;

  // Shows the device's own options (after the administrator password was accepted).
  virtual void ShowOptions() = 0;
  // The current guest, or nothing when there is none. The record is handed out
  // as a copy, so it stays whole however the device's own guest changes while
  // a request reads it.
  virtual std::optional<TGuestInfo> GetCurrentGuest() = 0;
};

// The process-wide police device: empty unless a run serving police mode
// stores one. It does not own the device. Written on the main thread before
// the server starts and only read while it runs.
extern TBasePolice* PoliceDevice;

}  // namespace vqtm::device
