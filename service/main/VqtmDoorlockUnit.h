// The run of the door-lock interface: door-lock mode, the device, and the main
// window whose modal run is the whole run of the program.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QApplication;

namespace vqtm::device {
class TBaseDoorlock;
}

namespace vqtm::service {

// Fixes door-lock mode, stores `Doorlock` (when given) as the process-wide
// door-lock device, creates the main window (which starts the server) and
// runs it until it is allowed to close; the window is freed (and the server
// stopped) before it returns, also when the run ends with an error. False
// when a run without a display could not listen: it serves nobody and nobody
// sees its window, so it ends at once.
bool RunDoorlockInterface(QApplication& App, device::TBaseDoorlock* Doorlock);

// The program's steps from the device's creation to its end: create it, open
// its port, run the interface, close the port (not after an error in the run)
// and free the device whatever happened. An error in any of these steps is
// shown, once the device is gone, in a box with the error's class name
// directly followed by its message. Answers the program's exit status: 0, or
// EXIT_FAILURE when a run without a display could not listen, so that a
// supervisor sees it.
int RunWithDevice(QApplication& App, const std::function<std::unique_ptr<device::TBaseDoorlock>()>& makeDevice);

// The class name of the error being handled (without namespaces) directly
// followed by its message. Only inside a catch block.
std::string CurrentErrorText();

// A message of the program itself (start-up failures, errors of the run) in a
// box with the program's title and an OK button.
void ShowProgramMessage(const std::string& text);

// Ends the run as an accepted close (SIGINT, SIGTERM). Before the main window
// exists the request is kept, and the window closes as soon as it is there.
void RequestStop();

}  // namespace vqtm::service
