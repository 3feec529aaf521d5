// A message box is only as wide as its text and buttons. With a short text
// the window manager's title bar, which also holds the window's icon and its
// buttons, has no room left for the caption and cuts it off.
#pragma once

class QMessageBox;

namespace vqtm::widgets {

// Widens `box` once its texts are set, before it is shown, so that its
// title bar holds the whole caption beside the window manager's icon and
// buttons.
void KeepCaptionWhole(QMessageBox& box);

}  // namespace vqtm::widgets
