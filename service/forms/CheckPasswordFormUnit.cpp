/*
 * Builds the administrator password prompt. OK closes it as accepted only when the typed text
 * matches the system options' password, and CheckAdminPassword runs it modally over the main
 * window and turns the result into a bool.
 */
#include "service/forms/CheckPasswordFormUnit.h"

#include "service/forms/FormsCommon.h"
#include "service/forms/MainFormUnit.h"
#include "service/forms/MessageBoxes.h"
#include "service/settings/SysOptionUnit.h"
#include "ui_CheckPasswordFormUnit.h"

namespace vqtm::forms {

TCheckPasswordForm::TCheckPasswordForm(QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::TCheckPasswordForm>()) {
  ui_->setupUi(this);
  UseDialogBorder(this);
  ui_->Image1->setPixmap(FormsPicture(QStringLiteral("key32.png")));
  connect(ui_->btnOK, &QPushButton::clicked, this, &TCheckPasswordForm::btnOKClick);
}

TCheckPasswordForm::~TCheckPasswordForm() = default;

void TCheckPasswordForm::btnOKClick() {
  // With no options object loaded, nothing counts as a match, so the prompt stays open.
  const bool matches =
      settings::SysOption != nullptr && settings::SysOption->CheckPassword(ToUtf8(ui_->edtPswd->text()));
  if (matches) {
    accept();
    return;
  }
  ShowHint(this, QStringLiteral("密码错误 ！"), QMessageBox::Critical);
  // On a mismatch the dialog stays open with focus back in the field, so the user can simply
  // retype.
  ui_->edtPswd->setFocus();
}

bool CheckAdminPassword() {
  TCheckPasswordForm form(MainForm);
  return form.exec() == QDialog::Accepted;
}

}  // namespace vqtm::forms
