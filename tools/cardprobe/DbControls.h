// The controls that show the query: a grid of its rows whose current row is
// the query's, and a navigator bar that moves through them. Both follow the
// data source, so a move made by the listing shows at once in both.
#pragma once

#include <QTableView>
#include <QToolButton>
#include <QWidget>
#include <array>

#include "tools/cardprobe/DbDataSet.h"

namespace vqtm::cardprobe {

class TDBGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TDBGrid(QWidget* parent = nullptr);
  void SetDataSource(TDataSource* source);

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  void FollowCursor();
  // Each column as wide as its title and the fetched values need.
  void FitColumns();

  TDataSource* source_ = nullptr;
};

enum class TNavigateBtn { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh };

class TDBNavigator : public QWidget {
  Q_OBJECT
 public:
  explicit TDBNavigator(QWidget* parent = nullptr);
  void SetDataSource(TDataSource* source);

  QToolButton* Button(TNavigateBtn which) const { return buttons_[static_cast<std::size_t>(which)]; }
  // What a click on the button does; a failure is reported in a message box.
  void BtnClick(TNavigateBtn which);

 private:
  void UpdateButtons();

  TDataSource* source_ = nullptr;
  std::array<QToolButton*, 10> buttons_{};
};

}  // namespace vqtm::cardprobe
