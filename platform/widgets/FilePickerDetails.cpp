#include "platform/widgets/FilePickerDetails.h"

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
  // The picker reads a folder in a thread of its own; the model says when
  // the folder's files, with their sizes, types and times, are all in.
  if (auto* files = picker.findChild<QFileSystemModel*>()) {
    connect(files, &QFileSystemModel::directoryLoaded, this, &TFileDetailColumns::Fit);
  }
}

void TFileDetailColumns::Fit(const QString& folder) {
  if (details_ != nullptr) {
    QHeaderView& header = *details_->header();
    // The tree view's own measure, which it keeps protected, is reached
    // through the public one of its base.
    const QAbstractItemView& view = *details_;
    for (int column = 0; column < header.count(); ++column) {
      const int needed = std::max(view.sizeHintForColumn(column), header.sectionSizeHint(column));
      if (needed > header.sectionSize(column)) header.resizeSection(column, needed);
    }
    ShowAllColumns();
  }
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
