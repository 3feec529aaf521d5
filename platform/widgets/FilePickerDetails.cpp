#include "platform/widgets/FilePickerDetails.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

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

}  // namespace vqtm::widgets
