/*
 * Implements the helpers the windows share: a fixed dialog border, widening a line edit to fit its
 * text, UTF-8 conversion, and pictures taken either from the current style or from the forms' own
 * resource, which is registered once on first use.
 */
#include "service/forms/FormsCommon.h"

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QLineEdit>
#include <QStyleOptionFrame>
#include <QWidget>

static void RegisterFormsPictures() { Q_INIT_RESOURCE(FormsPictures); }

namespace vqtm::forms {

void UseDialogBorder(QWidget* window) {
  window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  // This fixes the size the window has right now, so it must be called after setupUi has laid the
  // window out.
  window->setFixedSize(window->size());
}

void WidenToShowWholeText(QLineEdit& edit) {
  // What an edit box keeps free beside its text: its frame, its text margins,
  // two pixels at each side and one for the cursor after the last character.
  constexpr int kSideSpace = 2;
  constexpr int kCursor = 1;
  QStyleOptionFrame option;
  option.initFrom(&edit);
  // The frame width counts only when the box draws a frame.
  option.lineWidth = edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
  const QMargins margins = edit.textMargins();
  const int textWidth = QFontMetrics(edit.font()).horizontalAdvance(edit.text());
  // For example, text 120 px wide with 1 px margins on each side gives 120 + 2 + 4 + 1 = 127,
  // which sizeFromContents then enlarges by the style's frame.
  const QSize contents(textWidth + margins.left() + margins.right() + 2 * kSideSpace + kCursor, edit.height());
  const int needed = edit.style()->sizeFromContents(QStyle::CT_LineEdit, &option, contents, &edit).width();
  // A box is only ever widened, never narrowed.
  if (needed > edit.width()) edit.resize(needed, edit.height());
}

std::string ToUtf8(const QString& text) { return text.toStdString(); }

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

QPixmap StandardPicture(QStyle::StandardPixmap which, int size) {
  return QApplication::style()->standardIcon(which).pixmap(size, size);
}

void LoadFormsPictures() {
  // The function-local static makes registration run once, even when first calls arrive
  // concurrently.
  static const bool registered = (RegisterFormsPictures(), true);
  (void)registered;
}

QPixmap FormsPicture(const QString& name) {
  LoadFormsPictures();
  // Every call registers first, so no caller needs to call LoadFormsPictures beforehand.
  return QPixmap(QStringLiteral(":/forms/") + name);
}

}  // namespace vqtm::forms
