// Small things every window of the service shares: the fixed dialog border,
// the step between Qt's text and the core's UTF-8 text, and the standard
// pictures the windows use as icons and decoration.
#pragma once

#include <QPixmap>
#include <QString>
#include <QStyle>

#include <string>

class QLineEdit;
class QWidget;

namespace vqtm::forms {

// No resizing, no minimise or maximise box: the dialogs keep their design size.
void UseDialogBorder(QWidget* window);

// Grows an edit box to the right where the text the program put in is wider
// than the box in the font it really gets here (the designed widths were
// made for another desktop's font); a box its text fits keeps its width.
void WidenToShowWholeText(QLineEdit& edit);

std::string ToUtf8(const QString& text);
QString FromUtf8(const std::string& text);

// A picture of the current style's standard set at the given size.
QPixmap StandardPicture(QStyle::StandardPixmap which, int size);

// The windows' own pictures (":/forms/..."); registered on first use, since
// nothing else pulls the resource of this static library into the program.
void LoadFormsPictures();
QPixmap FormsPicture(const QString& name);

}  // namespace vqtm::forms
