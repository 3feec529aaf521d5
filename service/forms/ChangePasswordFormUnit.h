// The dialog that sets a new administrator password and saves the system
// options. Its caller has asked for the current password first.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TChangePasswordForm;
}

namespace vqtm::forms {

class TChangePasswordForm : public QDialog {
  Q_OBJECT

 public:
  explicit TChangePasswordForm(QWidget* owner);
  ~TChangePasswordForm() override;

 private slots:
  void btnOKClick();

 private:
  std::unique_ptr<Ui::TChangePasswordForm> ui_;
};

void ShowChangePasswordDialog();

}  // namespace vqtm::forms
