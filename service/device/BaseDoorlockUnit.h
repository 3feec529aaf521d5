// The door-lock device as the rest of the service knows it.
//
// The request handler, the main window and the test window drive the card
// encoder only through this class; the program entry creates the one concrete
// device and the run stores it in DoorlockDevice. A device that overrides
// nothing answers false to every operation with an answer and does nothing
// otherwise, so a missing encoder shows up as failed requests, not as a crash.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text/DateTime.h"

namespace vqtm::device {

using text::TDateTime;

class TBaseDoorlock {
 public:
  virtual ~TBaseDoorlock() = default;

  // Shows the device's own options (called after the administrator password
  // was accepted).
  virtual void ShowOptions();
  // True when the encoder port is ready.
  virtual bool OpenPort();
  virtual void Beep();
  // True when the port was closed.
  virtual bool ClosePort();
  // Writes a guest card. Every argument is passed even where a device does
  // not read it; CardNo receives the card number (see the device for what it
  // holds after a failed write). Texts are UTF-8.
  virtual bool WriteCard(const std::string& RegisterId, const std::string& RoomBuildingCode,
                         const std::string& RoomFloorCode, const std::string& RoomNo,
                         const std::string& GuestName, TDateTime StartTime, TDateTime StartTime2,
                         TDateTime EndTime, TDateTime EndTime2, bool IsCopy, int64_t& CardNo);
  // Reads the card on the encoder; sets CardNo only when it answers true.
  virtual bool ReadCard(int64_t& CardNo);
  virtual bool EraseCard();
};

// The process-wide door-lock device: empty until the run stores the device the
// entry created. It does not own the device. Written on the main thread before
// the server starts and only read while it runs.
extern TBaseDoorlock* DoorlockDevice;

}  // namespace vqtm::device
