#include "platform/widgets/FilePickerDetails.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QScreen>
#include <QTreeView>

#include <algorithm>

namespace vqtm::widgets {
namespace {

// The columns of the file system model that the picker shows.
constexpr int kSizeColumn = 1;
constexpr int kLastWrittenColumn = 3;

// Passes the picker's file system model through, with the size and time
// columns formatted afresh.
class TDefaultLocaleFileDetails final : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || files == nullptr) return QIdentityProxyModel::data(index, role);
    const QModelIndex file = mapToSource(index);
    // A folder has no size of its own; the model shows nothing there.
    if (index.column() == kSizeColumn && !files->isDir(file)) return QLocale().formattedDataSize(files->size(file));
    if (index.column() == kLastWrittenColumn) return QLocale().toString(files->lastModified(file), QLocale::ShortFormat);
    return QIdentityProxyModel::data(index, role);
  }
};

}  // namespace

void FormatFileDetailsInTheDefaultLocale(QFileDialog& picker) {
  picker.setProxyModel(new TDefaultLocaleFileDetails(&picker));
}

TFileDetailColumns::TFileDetailColumns(QFileDialog& picker)
    : QObject(&picker), details_(picker.findChild<QTreeView*>(QStringLiteral("treeView"))) {
  auto* files = picker.findChild<QFileSystemModel*>();
  if (files == nullptr || details_ == nullptr) return;
  // The picker reads a folder in a thread of its own; the model says when
  // the folder's files, with their sizes, types and times, are all in.
  connect(files, &QFileSystemModel::directoryLoaded, this, &TFileDetailColumns::FolderRead);
  // Rows come and go while a folder is read, and when another type filter
  // makes the model filter and sort its rows anew.
  connect(files, &QAbstractItemModel::rowsInserted, this, &TFileDetailColumns::FitSoon);
  connect(files, &QAbstractItemModel::rowsRemoved, this, &TFileDetailColumns::FitSoon);
  connect(files, &QAbstractItemModel::layoutChanged, this, &TFileDetailColumns::FitSoon);
  connect(files, &QAbstractItemModel::dataChanged, this, &TFileDetailColumns::FitSoon);
  connect(files, &QAbstractItemModel::modelReset, this, &TFileDetailColumns::FitSoon);
  // Another folder shown, also one read before.
  connect(&picker, &QFileDialog::directoryEntered, this, &TFileDetailColumns::FitSoon);
}

void TFileDetailColumns::FolderRead(const QString& folder) {
  readFolders_.insert(folder);
  FitSoon();
}

void TFileDetailColumns::FitSoon() {
  // Once the picker has shown the change (it sets the folder it shows after
  // the model has moved there), and once for the many signals of one read.
  if (fitPending_) return;
  fitPending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        fitPending_ = false;
        Fit();
      },
      Qt::QueuedConnection);
}

void TFileDetailColumns::Fit() {
  // The view lays out its rows and shows or hides its scroll bars a turn of
  // the event loop after the rows changed; with more rows than it has room
  // for, a scroll bar then takes width from the columns. Both are done now,
  // so the view's width is the one the columns get to share.
  details_->doItemsLayout();
  QCoreApplication::sendPostedEvents(details_, QEvent::MetaCall);
  QHeaderView& header = *details_->header();
  // The tree view's own measure, which it keeps protected, is reached
  // through the public one of its base.
  const QAbstractItemView& view = *details_;
  for (int column = 0; column < header.count(); ++column) {
    const int needed = std::max(view.sizeHintForColumn(column), header.sectionSizeHint(column));
    if (needed > header.sectionSize(column)) header.resizeSection(column, needed);
  }
  ShowAllColumns();
  const QString folder = details_->rootIndex().data(QFileSystemModel::FilePathRole).toString();
  // A folder still being read has rows to come.
  if (!readFolders_.contains(folder)) return;
  fittedFolder_ = folder;
  emit Fitted(folder);
}

void TFileDetailColumns::ShowAllColumns() {
  QWidget& picker = *details_->window();
  if (!picker.isVisible()) return;
  const int hidden = details_->header()->length() - details_->viewport()->width();
  if (hidden <= 0) return;
  const QRect screen = picker.screen()->availableGeometry();
  const int width = std::min(picker.width() + hidden, screen.width());
  if (width > picker.width()) picker.resize(width, picker.height());
}

}  // namespace vqtm::widgets
