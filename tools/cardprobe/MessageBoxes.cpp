#include "tools/cardprobe/MessageBoxes.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "platform/widgets/MessageBoxCaption.h"

namespace vqtm::cardprobe {
namespace {

void ShowBox(QMessageBox::Icon icon, const QString& text, QWidget* parent) {
  QMessageBox box(icon, QCoreApplication::applicationName(), text, QMessageBox::Ok, parent);
  widgets::KeepCaptionWhole(box);
  box.exec();
}

}  // namespace

void ShowMessage(const QString& text, QWidget* parent) {
  ShowBox(QMessageBox::NoIcon, text, parent);
}

std::string ExceptionMessageText(const std::exception& error) {
  std::string text = error.what();
  // Only a last character above '.' in code order gets one, so "Failed!" or
  // "(see log)" stay as they are.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

void ShowException(const std::exception& error, QWidget* parent) {
  ShowBox(QMessageBox::Critical, QString::fromStdString(ExceptionMessageText(error)), parent);
}

}  // namespace vqtm::cardprobe
