#include "service/forms/OptionFormUnit.h"

#include <QFileDialog>

#include "platform/widgets/FilePickerDetails.h"
#include "platform/widgets/FilePickerFilters.h"
#include "service/forms/FormsCommon.h"
#include "service/forms/MessageBoxes.h"
#include "service/settings/OptionUnit.h"
#include "ui_OptionFormUnit.h"

namespace vqtm::forms {

TOptionForm::TOptionForm(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::TOptionForm>()) {
  ui_->setupUi(this);
  UseDialogBorder(this);
  connect(ui_->OKBtn, &QPushButton::clicked, this, &TOptionForm::OKBtnClick);
  connect(ui_->CancelBtn, &QPushButton::clicked, this, &TOptionForm::CancelBtnClick);
  connect(ui_->SelectBtn, &QPushButton::clicked, this, &TOptionForm::SelectBtnClick);
  FormCreate();
}

TOptionForm::~TOptionForm() = default;

void TOptionForm::FormCreate() {
  ui_->PortNameCmb->setCurrentIndex(-1);
  if (settings::Option == nullptr) return;
  const auto lock = settings::Option->Lock();
  const QString portName = FromUtf8(settings::Option->PortName);
  // A name the list does not offer (COM7, or an empty one) leaves nothing selected.
  ui_->PortNameCmb->setCurrentIndex(ui_->PortNameCmb->findText(portName, Qt::MatchFixedString));
  ShowDatabaseFile(FromUtf8(settings::Option->DataBaseFile));
}

void TOptionForm::ShowDatabaseFile(const QString& path) {
  ui_->DatabaseFileEdit->setText(path);
  // A path longer than the field shows from its start, as an edit field
  // does, not scrolled to its tail.
  ui_->DatabaseFileEdit->setCursorPosition(0);
}

void TOptionForm::OKBtnClick() {
  RunHandler(this, [this] {
    if (settings::Option != nullptr) {
      // A card written meanwhile must neither see half of this change nor
      // have its serial overwritten by an older one.
      const auto lock = settings::Option->Lock();
      settings::Option->PortName = ToUtf8(ui_->PortNameCmb->currentText());
      settings::Option->DataBaseFile = ToUtf8(ui_->DatabaseFileEdit->text());
      settings::Option->Save();
    }
    ShowHint(this, QStringLiteral("请重新启动程序,以启用设置的参数！"), QMessageBox::Information);
  });
  close();
}

void TOptionForm::CancelBtnClick() { close(); }

void TOptionForm::SelectBtnClick() {
  QFileDialog dialog(this);
  dialog.setObjectName(QStringLiteral("OpenDialog"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilters({QStringLiteral("Sybase DataBase(*.db)"), QStringLiteral("所有文件(*.*)")});
  widgets::ListEveryFileForStarDotStar(dialog);
  widgets::FormatFileDetailsInTheDefaultLocale(dialog);
  new widgets::TFileDetailColumns(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  ShowDatabaseFile(dialog.selectedFiles().constFirst());
}

void ShowOptionForm() {
  TOptionForm form;
  form.exec();
}

}  // namespace vqtm::forms
