// Qt's own file picker formats the sizes and times of its detail view from
// the system locale, not from the default locale the windows are set to; on
// a machine whose system locale is not Chinese they come out in another
// language than the rest of the picker. It also sizes the detail columns for
// sample texts of its own ("128.88 GB", "10/29/81 02:02PM"), which the
// Chinese texts and font do not fit: they showed cut in the middle.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class QFileDialog;
class QTreeView;

namespace vqtm::widgets {

// Shows the picker's file sizes and last-written times as the default locale
// formats them. Call before the picker is shown.
void FormatFileDetailsInTheDefaultLocale(QFileDialog& picker);

// Widens each column of the picker's detail view to its widest value and
// its title whenever what the view lists may have changed: a folder read,
// another type filter, another folder shown (one read before too, as back
// and forward show). A column is never made narrower, so a width the
// operator chose stays where it was wide enough. Where the columns then
// reach past the view, the picker is made wider, as far as the screen
// allows, so that all of them are in sight. Create it, as a child of the
// picker, before the picker is shown.
class TFileDetailColumns final : public QObject {
  Q_OBJECT
 public:
  explicit TFileDetailColumns(QFileDialog& picker);

  // The folder the columns were last fitted to, as the picker's model names
  // it; empty before the first.
  const QString& FittedFolder() const { return fittedFolder_; }

 signals:
  // The columns fit every row the view lists of `folder`, which the picker
  // has read whole.
  void Fitted(const QString& folder);

 private:
  void FolderRead(const QString& folder);
  void FitSoon();
  void Fit();
  void ShowAllColumns();

  QTreeView* details_ = nullptr;
  QSet<QString> readFolders_;
  bool fitPending_ = false;
  QString fittedFolder_;
};

}  // namespace vqtm::widgets
