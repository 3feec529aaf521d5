/*
 * Implements the message boxes and the headless switch. Every box goes through ShowMessageBox,
 * which either writes the caption and text as one UTF-8 line to standard error or shows a modal
 * box with a single OK button.
 */
#include "service/forms/MessageBoxes.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdio>

#include "platform/widgets/MessageBoxCaption.h"

namespace vqtm::forms {
namespace {
// Atomic, so any thread can read the switch the program entry sets.
std::atomic<bool> headless_{false};
}  // namespace

void SetHeadless(bool headless) { headless_ = headless; }

bool Headless() { return headless_; }

void ShowMessageBox(QWidget* parent, const QString& caption, const QString& text, QMessageBox::Icon icon) {
  if (Headless()) {
    // Caption and text are joined as "caption: text" and end with a newline, giving one line per
    // box.
    const QByteArray line = (caption + QStringLiteral(": ") + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    // The line is flushed at once so it appears even if the process ends right after.
    std::fflush(stderr);
    return;
  }
  QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("MessageBox"));
  // The caption is kept whole before the box is shown.
  widgets::KeepCaptionWhole(box);
  box.exec();
}

void ShowHint(QWidget* parent, const QString& text, QMessageBox::Icon icon) {
  ShowMessageBox(parent, kHintCaption, text, icon);
}

void ShowErrorBox(QWidget* parent, const QString& text) {
  ShowMessageBox(parent, QCoreApplication::applicationName(), text, QMessageBox::Critical);
}

QString ErrorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

}  // namespace vqtm::forms
