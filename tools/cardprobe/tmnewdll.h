// The test tool's one window: lists the guest rows of room 1101 from the lock
// database's data source "LocalServer", shows a sample pair of card times and
// the "first" value of "vqbook.ini".
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <memory>

#include "tools/cardprobe/DbDataSet.h"

namespace Ui {
class TFormmain;
}

namespace vqtm::cardprobe {

// The data source the lock software's setup names; the tool only reads it.
inline constexpr const char* kLockDatabaseAlias = "LocalServer";

class TFormmain : public QMainWindow {
  Q_OBJECT
 public:
  explicit TFormmain(QWidget* parent = nullptr);
  ~TFormmain() override;

  // The designed controls, for whoever drives the window.
  Ui::TFormmain& Controls() { return *ui_; }
  TQuery* Query1() const { return query1_; }
  TTable* table1() const { return table1_; }
  TDataSource* DataSource1() const { return dataSource1_; }
  QTimer* Timer1() const { return timer1_; }

 public slots:
  void Button1Click();
  void Button2Click();
  void DataSource1StateChange();
  void Check11Click();
  void Check21Click();
  void Exit1Click();

 private:
  void ListGuestRows();
  void SetEditText(const std::string& text);

  std::unique_ptr<Ui::TFormmain> ui_;
  TQuery* query1_;
  TTable* table1_;
  TDataSource* dataSource1_;
  QTimer* timer1_;
};

}  // namespace vqtm::cardprobe
