/*
 * Lets the administrator set a new password. Both entries are trimmed and compared, and on a match
 * the system options take the new password and save it. A mismatch shows an error and leaves the
 * dialog open for another try.
 */
#include "service/forms/ChangePasswordFormUnit.h"

#include "service/forms/FormsCommon.h"
#include "service/forms/MainFormUnit.h"
#include "service/forms/MessageBoxes.h"
#include "service/settings/SysOptionUnit.h"
#include "ui_ChangePasswordFormUnit.h"

namespace vqtm::forms {

TChangePasswordForm::TChangePasswordForm(QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::TChangePasswordForm>()) {
  ui_->setupUi(this);
  UseDialogBorder(this);
  ui_->Image1->setPixmap(FormsPicture(QStringLiteral("key48.png")));
  connect(ui_->btnOK, &QPushButton::clicked, this, &TChangePasswordForm::btnOKClick);
}

TChangePasswordForm::~TChangePasswordForm() = default;

void TChangePasswordForm::btnOKClick() {
  // Both entries go through the same trimming, so entries that differ only in what TrimPassword
  // removes count as equal.
  const std::string password = settings::TrimPassword(ToUtf8(ui_->edtPswd->text()));
  const std::string confirmation = settings::TrimPassword(ToUtf8(ui_->edtConfirmPswd->text()));
  if (password != confirmation) {
    ShowHint(this, QStringLiteral("您两次输入的密码不一致，请重新输入！"), QMessageBox::Critical);
    return;
  }
  // Without system options, the click does nothing and the dialog stays open.
  if (settings::SysOption == nullptr) return;
  // If Save throws, the lines after it in the lambda do not run, so no success hint appears and
  // the dialog is not accepted.
  RunHandler(this, [&] {
    // The new password is in force from here on, even when the file refuses it.
    settings::SysOption->SetPassword(password);
    settings::SysOption->Save();
    ShowHint(this, QStringLiteral("管理员密码更改成功！"), QMessageBox::Information);
    accept();
  });
}

void ShowChangePasswordDialog() {
  // The main window is the owner; the form is freed when exec returns.
  TChangePasswordForm form(MainForm);
  form.exec();
}

}  // namespace vqtm::forms
