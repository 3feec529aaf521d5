// Whether a window shows every control whole: each visible control lies
// inside its parent and on no other control, and each text it shows (the
// caption of a label, button or check box, the text in an edit box, every
// item of a combo box, every cell of a list or grid as its delegate draws
// it, every column title) has room for itself by the control's own font and
// the style's margins. What is wrong comes back as one line per fault, so a
// test shows all of them at once.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QToolButton>
#include <QWidget>

#include <string>
#include <vector>

#include "support/WindowChecks.h"

namespace vqtm::test {
namespace window_layout {

inline std::string Name(const QWidget& widget) {
  const QString name = widget.objectName().isEmpty() ? QStringLiteral("(unnamed)") : widget.objectName();
  return name.toStdString() + " (" + widget.metaObject()->className() + ")";
}

inline std::string Text(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

// `where` names the part of the control that shows the text, if it has several.
inline void AddTextFault(std::vector<std::string>& faults, const QWidget& widget, const QString& text,
                         const QSize& needed, const QSize& room, const std::string& where = {}) {
  faults.push_back(Name(widget) + where + ": \"" + text.toStdString() + "\" needs " +
                   std::to_string(needed.width()) + "x" + std::to_string(needed.height()) + " px and has " +
                   std::to_string(room.width()) + "x" + std::to_string(room.height()));
}

// Whether every pixel of `text`, drawn into `room` of `widget` as a label or
// a button draws its caption, falls inside the widget: a line may be taller
// than its room by its metrics and still show every glyph whole.
inline bool InkInside(const QWidget& widget, const QRect& room, int flags, const QString& text) {
  const QSize size = widget.size();
  QImage image(size * 3, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setFont(widget.font());
    painter.setPen(Qt::black);
    painter.drawText(room.translated(size.width(), size.height()), flags, text);
  }
  const QRect inside(QPoint(size.width(), size.height()), size);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) != 0 && !inside.contains(x, y)) return false;
    }
  }
  return true;
}

// A caption as it is drawn: a '&' marks the shortcut and takes no room.
inline QSize CaptionSize(const QFontMetrics& metrics, const QString& text) {
  return metrics.size(Qt::TextShowMnemonic, text);
}

// A caption needs its width by the font's metrics, and the room for its ink
// in height.
inline void CheckCaption(std::vector<std::string>& faults, const QWidget& widget, const QRect& room, int flags,
                         const QString& text, int extraWidth = 0) {
  QSize needed = CaptionSize(widget.fontMetrics(), text);
  needed.rwidth() += extraWidth;
  const bool fits = needed.width() <= room.width() &&
                    (needed.height() <= room.height() || InkInside(widget, room, flags | Qt::TextShowMnemonic, text));
  if (!fits) AddTextFault(faults, widget, text, needed, room.size());
}

inline void CheckRoom(std::vector<std::string>& faults, const QWidget& widget, const QString& text,
                      const QSize& needed, const QSize& room) {
  if (needed.width() > room.width() || needed.height() > room.height()) {
    AddTextFault(faults, widget, text, needed, room);
  }
}

inline void CheckLabel(std::vector<std::string>& faults, const QLabel& label) {
  if (label.text().isEmpty() || label.textFormat() == Qt::RichText) return;
  const int margin = label.margin();
  const QRect room = label.contentsRect().marginsRemoved(QMargins(margin, margin, margin, margin));
  if (label.wordWrap()) {
    const int flags = static_cast<int>(label.alignment()) | Qt::TextWordWrap | Qt::TextShowMnemonic;
    const QSize needed = label.fontMetrics().boundingRect(room, flags, label.text()).size();
    if (needed.height() > room.height() && !InkInside(label, room, flags, label.text())) {
      AddTextFault(faults, label, label.text(), needed, room.size());
    }
    return;
  }
  CheckCaption(faults, label, room, static_cast<int>(label.alignment()), label.text());
}

// A button's caption, beside its icon, in the room the style gives its
// contents (`contents`: a push button's, a check box's, a radio button's).
inline void CheckButton(std::vector<std::string>& faults, const QAbstractButton& button,
                        QStyle::SubElement contents, int alignment) {
  if (button.text().isEmpty()) return;
  QStyleOptionButton option;
  option.initFrom(&button);
  option.rect = button.rect();
  option.text = button.text();
  option.icon = button.icon();
  option.iconSize = button.iconSize();
  const auto* push = qobject_cast<const QPushButton*>(&button);
  if (push != nullptr && push->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
  const QRect room = button.style()->subElementRect(contents, &option, &button);
  const int icon = button.icon().isNull() ? 0 : button.iconSize().width() + 4;
  CheckCaption(faults, button, room, alignment, button.text(), icon);
}

inline void CheckToolButton(std::vector<std::string>& faults, const QToolButton& button) {
  if (button.toolButtonStyle() == Qt::ToolButtonIconOnly || button.text().isEmpty()) return;
  const QSize hint = button.sizeHint();
  CheckRoom(faults, button, button.text(), hint, button.size());
}

inline void CheckGroupBox(std::vector<std::string>& faults, const QGroupBox& box) {
  if (box.title().isEmpty()) return;
  QStyleOptionGroupBox option;
  option.initFrom(&box);
  option.rect = box.rect();
  option.text = box.title();
  option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
  const QRect label = box.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &box);
  CheckCaption(faults, box, label.intersected(box.rect()), Qt::AlignLeft | Qt::AlignVCenter, box.title());
}

// Every item the operator can choose shows whole in the closed box.
inline void CheckComboBox(std::vector<std::string>& faults, const QComboBox& combo) {
  QStyleOptionComboBox option;
  option.initFrom(&combo);
  option.rect = combo.rect();
  option.editable = combo.isEditable();
  option.frame = combo.hasFrame();
  const QRect field =
      combo.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &combo);
  const QFontMetrics metrics(combo.font());
  for (int i = 0; i < combo.count(); ++i) {
    const QString text = combo.itemText(i);
    QSize needed(metrics.horizontalAdvance(text), metrics.height());
    if (!combo.itemIcon(i).isNull()) needed.rwidth() += combo.iconSize().width() + 4;
    CheckRoom(faults, combo, text, needed, field.size());
  }
}

inline void CheckLineEdit(std::vector<std::string>& faults, const QLineEdit& edit) {
  // An editable combo box's edit shows the box's items, checked there.
  if (qobject_cast<const QComboBox*>(edit.parentWidget()) != nullptr) return;
  const QString shown = edit.displayText();
  if (shown.isEmpty()) return;
  const QFontMetrics metrics(edit.font());
  // The cursor after the last character takes one pixel more.
  const QSize needed(metrics.horizontalAdvance(shown) + 1, metrics.height());
  const QSize room(TextAreaWidth(edit), edit.height());
  CheckRoom(faults, edit, shown, needed, room);
}

// Each cell the view shows, as wide as its delegate wants it, and each
// column title of its header.
inline void CheckItemView(std::vector<std::string>& faults, const QAbstractItemView& view) {
  const QAbstractItemModel* model = view.model();
  if (model == nullptr) return;
  const QModelIndex root = view.rootIndex();
  for (int row = 0; row < model->rowCount(root); ++row) {
    for (int column = 0; column < model->columnCount(root); ++column) {
      const QModelIndex cell = model->index(row, column, root);
      const QRect rect = view.visualRect(cell);
      if (rect.isEmpty()) continue;  // a hidden row or column
      const QSize needed = view.sizeHintForIndex(cell);
      if (needed.width() > rect.width()) {
        AddTextFault(faults, view, cell.data().toString(), needed, rect.size(),
                     " row " + std::to_string(row) + " column " + std::to_string(column));
      }
    }
  }
}

inline void CheckHeader(std::vector<std::string>& faults, const QHeaderView& header) {
  if (header.orientation() != Qt::Horizontal || header.model() == nullptr) return;
  for (int section = 0; section < header.count(); ++section) {
    if (header.isSectionHidden(section)) continue;
    const int needed = header.sectionSizeHint(section);
    if (needed > header.sectionSize(section)) {
      const QString title = header.model()->headerData(section, Qt::Horizontal).toString();
      AddTextFault(faults, header, title, QSize(needed, header.height()),
                   QSize(header.sectionSize(section), header.height()), " column " + std::to_string(section));
    }
  }
}

inline void CheckText(std::vector<std::string>& faults, const QWidget& widget) {
  if (auto* label = qobject_cast<const QLabel*>(&widget)) {
    CheckLabel(faults, *label);
  } else if (auto* push = qobject_cast<const QPushButton*>(&widget)) {
    CheckButton(faults, *push, QStyle::SE_PushButtonContents, Qt::AlignCenter);
  } else if (auto* check = qobject_cast<const QCheckBox*>(&widget)) {
    CheckButton(faults, *check, QStyle::SE_CheckBoxContents, Qt::AlignLeft | Qt::AlignVCenter);
  } else if (auto* radio = qobject_cast<const QRadioButton*>(&widget)) {
    CheckButton(faults, *radio, QStyle::SE_RadioButtonContents, Qt::AlignLeft | Qt::AlignVCenter);
  } else if (auto* tool = qobject_cast<const QToolButton*>(&widget)) {
    CheckToolButton(faults, *tool);
  } else if (auto* group = qobject_cast<const QGroupBox*>(&widget)) {
    CheckGroupBox(faults, *group);
  } else if (auto* combo = qobject_cast<const QComboBox*>(&widget)) {
    CheckComboBox(faults, *combo);
  } else if (auto* edit = qobject_cast<const QLineEdit*>(&widget)) {
    CheckLineEdit(faults, *edit);
  } else if (auto* header = qobject_cast<const QHeaderView*>(&widget)) {
    CheckHeader(faults, *header);
  } else if (auto* view = qobject_cast<const QAbstractItemView*>(&widget)) {
    CheckItemView(faults, *view);
  }
}

// What a scroll area shows in its viewport may reach past it: it scrolls.
inline bool ScrollsItsChildren(const QWidget& parent) {
  const auto* area = qobject_cast<const QAbstractScrollArea*>(parent.parentWidget());
  return area != nullptr && area->viewport() == &parent;
}

// The controls a window shows. The grip of a resizable window is left out:
// it is drawn over whatever lies in the window's corner, as a frame's corner
// would be.
inline std::vector<const QWidget*> VisibleChildren(const QWidget& parent) {
  std::vector<const QWidget*> children;
  for (const QObject* object : parent.children()) {
    const auto* child = qobject_cast<const QWidget*>(object);
    if (child == nullptr || child->isWindow() || !child->isVisible()) continue;
    if (qobject_cast<const QSizeGrip*>(child) != nullptr) continue;
    children.push_back(child);
  }
  return children;
}

inline void CheckChildren(std::vector<std::string>& faults, const QWidget& parent) {
  const std::vector<const QWidget*> children = VisibleChildren(parent);
  for (std::size_t i = 0; i < children.size(); ++i) {
    const QWidget& child = *children[i];
    // A control of no size covers nothing; its text, if any, has no room below.
    const bool covers = !child.geometry().isEmpty();
    if (covers && !ScrollsItsChildren(parent) && !parent.rect().contains(child.geometry())) {
      faults.push_back(Name(child) + " at " + Text(child.geometry()) + " reaches out of " + Name(parent) + " (" +
                       Text(parent.rect()) + ")");
    }
    for (std::size_t j = i + 1; j < children.size(); ++j) {
      const QWidget& other = *children[j];
      if (child.geometry().intersects(other.geometry())) {  // false where either has no size
        faults.push_back(Name(child) + " at " + Text(child.geometry()) + " overlaps " + Name(other) + " at " +
                         Text(other.geometry()));
      }
    }
    CheckText(faults, child);
    CheckChildren(faults, child);
  }
}

}  // namespace window_layout

// Every fault of the shown window, laid out as the operator gets to see it,
// one indented line each; empty when it shows whole.
inline std::string LayoutFaults(const QWidget& window) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  std::vector<std::string> faults;
  window_layout::CheckChildren(faults, window);
  std::string lines;
  for (const std::string& fault : faults) lines += "\n  " + fault;
  return lines;
}

}  // namespace vqtm::test
