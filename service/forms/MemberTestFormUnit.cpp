/*
 * Builds the member-card test window. Each button runs its device call through WithDevice, which
 * reports any escaping error and does nothing when no device is present. Reading and writing pass
 * the channel chosen in the combo box, and that channel is looked up afresh on every click.
 */
#include "service/forms/MemberTestFormUnit.h"

#include "service/device/BaseMemberUnit.h"
#include "service/forms/FormsCommon.h"
#include "service/forms/MessageBoxes.h"
#include "ui_MemberTestFormUnit.h"

namespace vqtm::forms {

int32_t MemberChannelFor(const QString& channelText) {
  return channelText == QStringLiteral("酒店会员卡") ? device::kHotelMemberChannel : device::kAllianceChannel;
}

TMemberTestForm::TMemberTestForm(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::TMemberTestForm>()) {
  ui_->setupUi(this);
  UseDialogBorder(this);
  connect(ui_->OpenPortBtn, &QPushButton::clicked, this, &TMemberTestForm::OpenPortBtnClick);
  connect(ui_->ClosePortBtn, &QPushButton::clicked, this, &TMemberTestForm::ClosePortBtnClick);
  connect(ui_->beepBtn, &QPushButton::clicked, this, &TMemberTestForm::beepBtnClick);
  connect(ui_->ReadCardBtn, &QPushButton::clicked, this, &TMemberTestForm::ReadCardBtnClick);
  connect(ui_->WriteCardBtn, &QPushButton::clicked, this, &TMemberTestForm::WriteCardBtnClick);
}

TMemberTestForm::~TMemberTestForm() = default;

// Because the channel is read at each click, changing the combo box between clicks switches the
// card kind for the next read or write.
int32_t TMemberTestForm::Channel() const { return MemberChannelFor(ui_->ChannelCmb->currentText()); }

void TMemberTestForm::WithDevice(const std::function<void(device::TBaseMember&)>& operation) {
  // The main window opens this window only while a device is present; a
  // missing one makes every button do nothing rather than crash.
  RunHandler(this, [&] {
    // RunHandler calls the body before WithDevice returns, so capturing operation by reference is
    // enough.
    if (device::MemberDevice != nullptr) operation(*device::MemberDevice);
  });
}

void TMemberTestForm::OpenPortBtnClick() {
  WithDevice([](device::TBaseMember& device) { device.OpenPort(); });
}

void TMemberTestForm::ClosePortBtnClick() {
  WithDevice([](device::TBaseMember& device) { device.ClosePort(); });
}

void TMemberTestForm::beepBtnClick() {
  WithDevice([](device::TBaseMember& device) { device.Beep(); });
}

void TMemberTestForm::ReadCardBtnClick() {
  WithDevice([this](device::TBaseMember& device) {
    // Only the card number and the password reach the window; the expiry date, guest name and
    // score are read and then dropped.
    std::string CardNo, Password, ExpireDate, GuestName, Score;
    // The outcome is not shown: the boxes show whatever the device handed back.
    device.ReadCard(false, CardNo, Password, ExpireDate, GuestName, Score, Channel());
    ui_->CardNoEdit->setText(FromUtf8(CardNo));
    ui_->PasswordEdit->setText(FromUtf8(Password));
  });
}

void TMemberTestForm::WriteCardBtnClick() {
  WithDevice([this](device::TBaseMember& device) {
    // Only the card number comes from the window; the three other text arguments go as empty
    // strings.
    device.WriteCard(ToUtf8(ui_->CardNoEdit->text()), "", "", "", Channel());
  });
}

void ShowMemberTestForm() {
  TMemberTestForm form;
  form.exec();
}

}  // namespace vqtm::forms
