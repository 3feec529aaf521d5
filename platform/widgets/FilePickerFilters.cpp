#include "platform/widgets/FilePickerFilters.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QStringList>

namespace vqtm::widgets {
namespace {

// The patterns the picker gave its model for the current choice, with
// "*.*" as every name.
void ReadStarDotStarAsEveryName(QFileSystemModel& files) {
  QStringList patterns = files.nameFilters();
  const qsizetype replaced = patterns.removeAll(QStringLiteral("*.*"));
  if (replaced == 0) return;
  patterns.append(QStringLiteral("*"));
  files.setNameFilters(patterns);
}

}  // namespace

void ListEveryFileForStarDotStar(QFileDialog& picker) {
  auto* files = picker.findChild<QFileSystemModel*>();
  if (files == nullptr) return;
  // The picker hands the chosen patterns to its model before it says which
  // choice the operator picked, so this comes after and has the last word.
  QObject::connect(&picker, &QFileDialog::filterSelected, files, [files] { ReadStarDotStarAsEveryName(*files); });
  ReadStarDotStarAsEveryName(*files);
}

}  // namespace vqtm::widgets
