#include "service/forms/MessageBoxes.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdio>

namespace vqtm::forms {
namespace {
std::atomic<bool> headlessMessages{false};
}  // namespace

void SetHeadlessMessages(bool headless) { headlessMessages = headless; }

bool HeadlessMessages() { return headlessMessages; }

void ShowMessageBox(QWidget* parent, const QString& caption, const QString& text, QMessageBox::Icon icon) {
  if (HeadlessMessages()) {
    const QByteArray line = (caption + QStringLiteral(": ") + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
    return;
  }
  QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("MessageBox"));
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
