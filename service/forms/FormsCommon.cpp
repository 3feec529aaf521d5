#include "service/forms/FormsCommon.h"

#include <QApplication>
#include <QIcon>
#include <QWidget>

static void RegisterFormsPictures() { Q_INIT_RESOURCE(FormsPictures); }

namespace vqtm::forms {

void UseDialogBorder(QWidget* window) {
  window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  window->setFixedSize(window->size());
}

std::string ToUtf8(const QString& text) { return text.toStdString(); }

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

QPixmap StandardPicture(QStyle::StandardPixmap which, int size) {
  return QApplication::style()->standardIcon(which).pixmap(size, size);
}

void LoadFormsPictures() {
  static const bool registered = (RegisterFormsPictures(), true);
  (void)registered;
}

QPixmap FormsPicture(const QString& name) {
  LoadFormsPictures();
  return QPixmap(QStringLiteral(":/forms/") + name);
}

}  // namespace vqtm::forms
