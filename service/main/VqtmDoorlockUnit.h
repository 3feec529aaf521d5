// The run of the door-lock interface: door-lock mode, the device, and the main
// window whose modal run is the whole run of the program.
#pragma once

class QApplication;

namespace vqtm::device {
class TBaseDoorlock;
}

namespace vqtm::service {

// Fixes door-lock mode, stores `Doorlock` (when given) as the process-wide
// door-lock device, creates the main window (which starts the server) and
// runs it until it is allowed to close; the window is freed (and the server
// stopped) before it returns, also when the run ends with an error.
void RunDoorlockInterface(QApplication& App, device::TBaseDoorlock* Doorlock);

// Ends the run as an accepted close (SIGINT, SIGTERM). Before the main window
// exists the request is kept, and the window closes as soon as it is there.
void RequestStop();

}  // namespace vqtm::service
