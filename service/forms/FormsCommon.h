// Small things every window of the service shares: the fixed dialog border,
// the step between Qt's text and the core's UTF-8 text, and the standard
// pictures the windows use as icons and decoration.
#pragma once

#include <QPixmap>
#include <QString>
#include <QStyle>

#include <string>

class QWidget;

namespace vqtm::forms {

// No resizing, no minimise or maximise box: the dialogs keep their design size.
void UseDialogBorder(QWidget* window);

std::string ToUtf8(const QString& text);
QString FromUtf8(const std::string& text);

// A picture of the current style's standard set at the given size.
QPixmap StandardPicture(QStyle::StandardPixmap which, int size);

// The windows' own pictures (":/forms/..."); registered on first use, since
// nothing else pulls the resource of this static library into the program.
void LoadFormsPictures();
QPixmap FormsPicture(const QString& name);

}  // namespace vqtm::forms
