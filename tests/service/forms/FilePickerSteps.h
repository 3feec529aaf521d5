// What the operator does in the options dialog's file picker, and how a test
// knows the picker has caught up: its detail columns were fitted to the
// folder it shows, read whole, while the view lists what the test expects.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <functional>

#include "platform/widgets/FilePickerDetails.h"
#include "service/forms/ModalScript.h"

namespace vqtm::test {

inline QString CanonicalPath(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

inline QTreeView* PickerDetails(const QFileDialog& picker) {
  return picker.findChild<QTreeView*>(QStringLiteral("treeView"));
}

// The first cell of each row the picker's detail view lists.
inline QModelIndexList ShownRows(const QTreeView& details) {
  QModelIndexList rows;
  const QAbstractItemModel& model = *details.model();
  for (int row = 0; row < model.rowCount(details.rootIndex()); ++row) {
    rows << model.index(row, 0, details.rootIndex());
  }
  return rows;
}

// The names the view lists, folders and files.
inline QStringList ShownNames(const QTreeView& details) {
  QStringList names;
  for (const QModelIndex& row : ShownRows(details)) names << row.data().toString();
  return names;
}

// The files alone.
inline QStringList ShownFiles(const QTreeView& details) {
  QStringList names;
  for (const QModelIndex& row : ShownRows(details)) {
    if (!QFileInfo(row.data(QFileSystemModel::FilePathRole).toString()).isDir()) names << row.data().toString();
  }
  return names;
}

// Waits until the picker's columns are fitted to `folder` while the view
// shows it and `shows` holds for the names it lists.
inline void WaitForFit(const QFileDialog& picker, const QString& folder,
                       const std::function<bool(const QStringList&)>& shows) {
  auto* columns = picker.findChild<widgets::TFileDetailColumns*>();
  QTreeView* details = PickerDetails(picker);
  ASSERT_TRUE(columns != nullptr && details != nullptr);
  QSignalSpy fitted(columns, &widgets::TFileDetailColumns::Fitted);
  auto done = [&] {
    return CanonicalPath(columns->FittedFolder()) == CanonicalPath(folder) && shows(ShownNames(*details));
  };
  while (!done()) {
    ASSERT_TRUE(fitted.wait(static_cast<int>(ModalScript::kLimit.count() * 1000)))
        << "no fit of " << folder.toStdString() << " that lists what was expected; listed: "
        << ShownNames(*details).join(' ').toStdString();
  }
}

// The picker shows `folder`: an earlier picker of this process sends a new
// one where it was, and the operator then goes to the folder.
inline void GoToFolder(QFileDialog& picker, const QString& folder) {
  if (CanonicalPath(picker.directory().absolutePath()) != CanonicalPath(folder)) picker.setDirectory(folder);
}

// The operator moves to the next (Qt::Key_Down) or the previous (Qt::Key_Up)
// file type with the keyboard.
inline void StepFileType(QFileDialog& picker, Qt::Key key) {
  auto* types = picker.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  ASSERT_NE(types, nullptr);
  types->setFocus();
  QTest::keyClick(types, key);
}

}  // namespace vqtm::test
