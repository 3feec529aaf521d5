// The options dialog: the card encoder's port and the lock vendor's database
// file, saved to "Option.ini". The card-encoder device opens it.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TOptionForm;
}

namespace vqtm::forms {

class TOptionForm : public QDialog {
  Q_OBJECT

 public:
  explicit TOptionForm(QWidget* owner = nullptr);
  ~TOptionForm() override;

 private slots:
  void OKBtnClick();
  void CancelBtnClick();
  void SelectBtnClick();

 private:
  void FormCreate();
  // The database file's path in its field, shown from its start.
  void ShowDatabaseFile(const QString& path);

  std::unique_ptr<Ui::TOptionForm> ui_;
};

// Shows the options dialog modally without an owner and frees it; the
// device's ShowOptions.
void ShowOptionForm();

}  // namespace vqtm::forms
