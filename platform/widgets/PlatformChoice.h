// Which Qt platform a program with windows that also serves without them
// comes up on. Without a display nobody could see or answer a window, so it
// runs offscreen; a display that is named but cannot be reached (a shell
// whose X forwarding has gone, a service manager that passed DISPLAY on) is
// the same for whoever runs it, and Qt would otherwise end the program there.
// A platform the user chose (QT_QPA_PLATFORM) is obeyed as it stands.
#pragma once

#include <optional>
#include <string>

namespace vqtm::widgets {

// Call before the application object is created. Where the user chose no
// platform: offscreen when no display is named; else the windowed platforms
// Qt itself would try, then offscreen should none of them reach the display.
// Qt's noise about an offscreen run, and about a windowed platform that could
// not start, is kept off standard error.
void ChoosePlatform();

// Call right after the application object is created: the display that was
// named but could not be reached, when the program came up offscreen in its
// place. Qt's messages held back while its platform was not yet known go out
// or are dropped here.
std::optional<std::string> UnreachableDisplay();

}  // namespace vqtm::widgets
