#include "platform/widgets/MessageBoxCaption.h"

#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSizePolicy>
#include <QSpacerItem>

#include <algorithm>

namespace vqtm::widgets {
namespace {

// Title bars draw the caption in bold, next to an icon and up to three
// buttons, each about a line high and as wide, with some space around it.
constexpr int kTitleBarControls = 4;
constexpr int kControlSpacing = 8;

int CaptionWidth(const QMessageBox& box) {
  QFont titleFont = box.font();
  titleFont.setBold(true);
  const QFontMetrics metrics(titleFont);
  return metrics.horizontalAdvance(box.windowTitle()) + kTitleBarControls * (metrics.height() + kControlSpacing);
}

}  // namespace

void KeepCaptionWhole(QMessageBox& box) {
  // The box fixes its own size from its layout whenever it is shown, so the
  // width has to come from a strut inside the layout.
  auto* layout = qobject_cast<QGridLayout*>(box.layout());
  if (layout == nullptr) return;
  // A caption longer than the screen is wide is cut off all the same.
  const int width = std::min(CaptionWidth(box), box.screen()->availableGeometry().width());
  layout->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  layout->rowCount(), 0, 1, layout->columnCount());
}

}  // namespace vqtm::widgets
