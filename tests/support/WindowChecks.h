// Whether the operator can read a text whole where a window shows it,
// judged from the widget's own font and size.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMargins>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionFrame>

namespace vqtm::test {

// A title bar holds, beside its bold caption, the window's icon and three
// buttons, each at least a line high and as wide, and some space between.
inline constexpr int kTitleBarRoomInLines = 5;

inline int CaptionRoomNeeded(const QWidget& window) {
  QFont titleFont = window.font();
  titleFont.setBold(true);
  const QFontMetrics metrics(titleFont);
  return metrics.horizontalAdvance(window.windowTitle()) + kTitleBarRoomInLines * metrics.height();
}

inline bool CaptionFits(const QMessageBox& box) { return box.width() >= CaptionRoomNeeded(box); }

// The width a line edit has for its text: inside its frame and text margins,
// less the two pixels Qt keeps free at each side.
inline int TextAreaWidth(const QLineEdit& edit) {
  QStyleOptionFrame option;
  option.initFrom(&edit);
  option.rect = edit.rect();
  option.lineWidth = edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
  const QRect contents = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
  const QMargins margins = edit.textMargins();
  return contents.width() - margins.left() - margins.right() - 2 * 2;
}

// Whether the whole text is in view at once, without scrolling the box (the
// cursor after the last character takes one pixel more).
inline bool ShowsWholeText(const QLineEdit& edit) {
  return QFontMetrics(edit.font()).horizontalAdvance(edit.text()) + 1 <= TextAreaWidth(edit);
}

}  // namespace vqtm::test
