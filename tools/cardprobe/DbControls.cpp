/*
 * Shows a TQuery in a table view and a button bar, and keeps both in step with the query's current
 * row. Each control is attached to a TDataSource, which passes on the query's StateChanged and
 * RecordMoved as StateChange and DataChange. These signals move the grid's selection and refresh
 * which buttons are enabled. A row picked in the grid goes back to the query through MoveTo, which
 * ignores the row already current, so the echo from the selection change ends there.
 */
#include "tools/cardprobe/DbControls.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QRegularExpression>
#include <QStyledItemDelegate>

#include "tools/cardprobe/MessageBoxes.h"

namespace vqtm::cardprobe {
namespace {

// One navigator button: the slot of buttons_ it fills, its text and its tooltip.
struct ButtonLook {
  TNavigateBtn which;
  const char* glyph;
  const char* hint;
};

// In button order; the hints are the ones operators know from the original bar.
constexpr ButtonLook kButtonLooks[] = {
    {TNavigateBtn::First, "|◀", "First record"},   {TNavigateBtn::Prior, "◀", "Prior record"},
    {TNavigateBtn::Next, "▶", "Next record"},      {TNavigateBtn::Last, "▶|", "Last record"},
    {TNavigateBtn::Insert, "+", "Insert record"},  {TNavigateBtn::Delete, "−", "Delete record"},
    {TNavigateBtn::Edit, "▲", "Edit record"},      {TNavigateBtn::Post, "✔", "Post edit"},
    {TNavigateBtn::Cancel, "✘", "Cancel edit"},    {TNavigateBtn::Refresh, "↻", "Refresh data"},
};

// The locale's time with seconds: its long time form less the time zone,
// which a grid's date-time has never shown.
QString TimeWithSeconds(const QLocale& locale) {
  // Removes a standalone t, Qt's time-zone letter, together with the spaces around it, so
  // "HH:mm:ss t" becomes "HH:mm:ss". The expression is built once and shared.
  static const QRegularExpression timeZone(QStringLiteral("\\s*\\bt\\b\\s*"));
  return locale.timeFormat(QLocale::LongFormat).remove(timeZone).trimmed();
}

// Shows a date-time as a date-time field of a grid does on the desktop the
// tool was made for: the locale's short date and the time with its seconds.
// Qt's own short form leaves the seconds out, so 09:30:15 and 09:30:59 looked
// alike.
class TDateTimeFieldDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QString displayText(const QVariant& value, const QLocale& locale) const override {
    // Any value that is not a QDateTime keeps the base delegate's text.
    if (value.userType() != QMetaType::QDateTime) return QStyledItemDelegate::displayText(value, locale);
    return locale.toString(value.toDateTime(),
                           locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + TimeWithSeconds(locale));
  }
};

}  // namespace

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent) {
  setItemDelegate(new TDateTimeFieldDelegate(this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Each row is as tall as one line of the font plus 4 pixels.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
}

void TDBGrid::SetDataSource(TDataSource* source) {
  source_ = source;
  // The grid shows the query's own model, so its row numbers are the query's RecNo values.
  setModel(source_->DataSet()->Model());
  connect(source_, &TDataSource::DataChange, this, &TDBGrid::FollowCursor);
  // Connected before FollowCursor, so on a state change the columns are sized before the selection
  // moves.
  connect(source_, &TDataSource::StateChange, this, &TDBGrid::FitColumns);
  connect(source_, &TDataSource::StateChange, this, &TDBGrid::FollowCursor);
  FollowCursor();
}

void TDBGrid::FitColumns() {
  // A close also emits StateChange, and columns are sized only while the query is open.
  if (source_->DataSet()->Active()) resizeColumnsToContents();
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // source_ is checked because the view can change its current index before SetDataSource runs. An
  // invalid index, as after the selection is cleared, is not passed on.
  if (source_ != nullptr && current.isValid()) source_->DataSet()->MoveTo(current.row());
}

void TDBGrid::FollowCursor() {
  const int row = source_->DataSet()->RecNo();
  // RecNo is -1 when the query is closed or empty, so nothing stays selected.
  if (row < 0) {
    selectionModel()->clear();
    return;
  }
  // Returning here when the grid itself caused the move stops the grid and MoveTo from calling
  // each other again.
  if (currentIndex().row() == row) return;
  // Keeps the column the user is in, or uses column 0 when there is no current cell.
  const int column = currentIndex().isValid() ? currentIndex().column() : 0;
  setCurrentIndex(model()->index(row, column));
}

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // kButtonLooks lists each TNavigateBtn exactly once, so every slot of buttons_ gets a button.
  for (const ButtonLook& look : kButtonLooks) {
    auto* button = new QToolButton(this);
    button->setText(QString::fromUtf8(look.glyph));
    button->setToolTip(QString::fromUtf8(look.hint));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    button->setAutoRaise(false);
    // which is copied into the lambda, so each button sends its own value.
    connect(button, &QToolButton::clicked, this, [this, which = look.which] { BtnClick(which); });
    row->addWidget(button);
    buttons_[static_cast<std::size_t>(look.which)] = button;
  }
  UpdateButtons();
}

void TDBNavigator::SetDataSource(TDataSource* source) {
  source_ = source;
  connect(source_, &TDataSource::DataChange, this, &TDBNavigator::UpdateButtons);
  connect(source_, &TDataSource::StateChange, this, &TDBNavigator::UpdateButtons);
  UpdateButtons();
}

void TDBNavigator::BtnClick(TNavigateBtn which) {
  // A click before SetDataSource does nothing.
  if (source_ == nullptr) return;
  TQuery& query = *source_->DataSet();
  ReportExceptions(this, [&] {
    switch (which) {
      case TNavigateBtn::First:
        query.First();
        break;
      case TNavigateBtn::Prior:
        query.Prior();
        break;
      case TNavigateBtn::Next:
        query.Next();
        break;
      case TNavigateBtn::Last:
        query.Last();
        break;
      case TNavigateBtn::Refresh:
        query.Refresh();
        break;
      // Insert, Delete, Edit, Post and Cancel all end up here.
      default:
        // The query is read-only: there is nothing to insert, delete, edit or post.
        break;
    }
  });
}

void TDBNavigator::UpdateButtons() {
  const TQuery* query = source_ != nullptr ? source_->DataSet() : nullptr;
  const bool active = query != nullptr && query->Active();
  // Example: right after Open on three rows, row 0 has Bof set and Eof clear. First and Prior are
  // then off, and Next and Last are on.
  const bool upEnabled = active && !query->Bof();
  const bool downEnabled = active && !query->Eof();
  Button(TNavigateBtn::First)->setEnabled(upEnabled);
  Button(TNavigateBtn::Prior)->setEnabled(upEnabled);
  Button(TNavigateBtn::Next)->setEnabled(downEnabled);
  Button(TNavigateBtn::Last)->setEnabled(downEnabled);
  // CanModify always returns false, so the five editing buttons stay disabled.
  const bool canModify = active && query->CanModify();
  for (TNavigateBtn which : {TNavigateBtn::Insert, TNavigateBtn::Delete, TNavigateBtn::Edit,
                             TNavigateBtn::Post, TNavigateBtn::Cancel}) {
    Button(which)->setEnabled(canModify);
  }
  Button(TNavigateBtn::Refresh)->setEnabled(active);
}

}  // namespace vqtm::cardprobe
