// The service's message boxes: the "提示" boxes of the dialogs, the error box
// with which an error escaping an event handler is reported, and what becomes
// of both when nobody can answer them.
//
// A run without a display (the offscreen platform) cannot show a modal box:
// there the text goes to standard error and the run goes on as if OK had been
// pressed, and the main window's lines go to standard output. The program
// entry decides that once; tests keep real boxes.
#pragma once

#include <QMessageBox>
#include <QString>

#include <exception>
#include <utility>

class QWidget;

namespace vqtm::forms {

// Caption of every box that the dialogs show.
inline const QString kHintCaption = QStringLiteral("提示");

// Whether the run has no display that anybody could answer.
void SetHeadless(bool headless);
bool Headless();

// A modal box with a single OK button.
void ShowMessageBox(QWidget* parent, const QString& caption, const QString& text, QMessageBox::Icon icon);

// A box of the dialogs: caption "提示", one OK button.
void ShowHint(QWidget* parent, const QString& text, QMessageBox::Icon icon);

// The error box for an error that left an event handler: the application's
// title as caption, the error's message as text.
void ShowErrorBox(QWidget* parent, const QString& text);

// The message of an error as the boxes show it (the system's texts are UTF-8).
QString ErrorText(const std::exception& error);

// Runs the body of an event handler. Qt cannot carry an exception through its
// event loop, so an error that escapes the body is reported here, the way the
// window framework reported it, and the window stays as the body left it.
template <class Body>
void RunHandler(QWidget* parent, Body&& body) {
  try {
    std::forward<Body>(body)();
  } catch (const std::exception& error) {
    ShowErrorBox(parent, ErrorText(error));
  }
}

}  // namespace vqtm::forms
