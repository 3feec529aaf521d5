// The tool's two kinds of message box: a plain message the operator closes
// with OK, and the report of a failure that no handler caught, after which the
// tool goes on. Both carry the program's name as their title.
#pragma once

#include <QString>
#include <QWidget>
#include <exception>
#include <string>

namespace vqtm::cardprobe {

// Shows `text` and waits until the box is closed.
void ShowMessage(const QString& text, QWidget* parent);

// The text a failure is reported with: its message, with a full stop added
// when it ends in a character after '.' in code order (a letter, a digit).
std::string ExceptionMessageText(const std::exception& error);

// Reports `error` in an error box and waits until the box is closed.
void ShowException(const std::exception& error, QWidget* parent);

// Runs an event handler; a failure that escapes it is reported, never thrown
// into the event loop.
template <typename Handler>
void ReportExceptions(QWidget* parent, Handler&& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowException(error, parent);
  }
}

}  // namespace vqtm::cardprobe
