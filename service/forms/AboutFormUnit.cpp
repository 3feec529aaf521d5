#include "service/forms/AboutFormUnit.h"

#include "platform/install/InstallSettings.h"
#include "service/core/InterfaceModeUnit.h"
#include "service/forms/FormsCommon.h"
#include "service/forms/MainFormUnit.h"
#include "ui_AboutFormUnit.h"

namespace vqtm::forms {
namespace {

QString InstallText(const char* key) {
  // A missing installation key shows as an empty label.
  return QString::fromStdString(install::Value("Service", key).value_or(std::string()));
}

}  // namespace

TAboutForm::TAboutForm(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::TAboutForm>()) {
  // The form's pictures are loaded before setupUi builds the widgets.
  LoadFormsPictures();
  ui_->setupUi(this);
  UseDialogBorder(this);
  FormCreate();
}

TAboutForm::~TAboutForm() = default;

void TAboutForm::FormCreate() {
  const QString title = InterfaceTitle(core::InterfaceMode);
  // The design caption stays for a mode without a title.
  if (!title.isEmpty()) {
    setWindowTitle(QStringLiteral("关于 ") + title);
    ui_->lblAppTitle->setText(title);
  }
  // The version text is fixed here and is not read from the installation.
  ui_->lblVersion->setText(QStringLiteral("版本 1.0.0.0"));
  ui_->lblCopyright->setText(InstallText("Copyright"));
  ui_->lblCompany->setText(InstallText("Company"));
}

void ShowAbout() {
  // The form lives on the stack, so it is freed as soon as exec returns.
  TAboutForm form;
  form.exec();
}

}  // namespace vqtm::forms
