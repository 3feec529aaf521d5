// The administrator password prompt that guards the options, the password
// change and the closing of the main window.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TCheckPasswordForm;
}

namespace vqtm::forms {

class TCheckPasswordForm : public QDialog {
  Q_OBJECT

 public:
  explicit TCheckPasswordForm(QWidget* owner);
  ~TCheckPasswordForm() override;

 private slots:
  void btnOKClick();

 private:
  std::unique_ptr<Ui::TCheckPasswordForm> ui_;
};

// Asks for the administrator password; true only when the prompt was closed
// with a matching password, false for Cancel, Esc or the close box.
bool CheckAdminPassword();

}  // namespace vqtm::forms
