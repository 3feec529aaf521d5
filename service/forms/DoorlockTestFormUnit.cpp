/*
 * Builds the door-lock test window. Each button's slot runs its device call through WithDevice,
 * which reports any escaping error and skips the call when the process-wide device is absent.
 * Writing a card takes the room codes and times from the fields and lets the server layer settle
 * the start time against the stored records. It then writes the card and passes the result and the
 * card number to KeepCardIssue, so the records look like those of a card issued by a request.
 */
#include "service/forms/DoorlockTestFormUnit.h"

#include "platform/text/DateTime.h"
#include "service/device/BaseDoorlockUnit.h"
#include "service/forms/FormsCommon.h"
#include "service/forms/MessageBoxes.h"
#include "service/server/DoorlockMessageHandlerUnit.h"
#include "service/settings/SysOptionUnit.h"
#include "service/storage/DoorlockRecordManagerUnit.h"
#include "ui_DoorlockTestFormUnit.h"

namespace vqtm::forms {
namespace {

using text::TDateTime;

// The pattern FormCreate uses to fill both time fields.
constexpr std::string_view kTimePattern = "YYYY-MM-DD HH:NN:SS";
constexpr const char* kTestGuestName = "Test";
// Offsets are in days, the unit these constants are added to a TDateTime in: one hour is 1/24 of a
// day, about 0.0417.
constexpr double kOneHour = 1.0 / 24.0;
constexpr double kTwoDays = 2.0;

QString TimeText(TDateTime value) { return FromUtf8(text::FormatDateTime(kTimePattern, value)); }

// The window is opened only while a device is present; a missing one makes
// every button a no-op rather than a crash.
device::TBaseDoorlock* Device() { return device::DoorlockDevice; }

}  // namespace

TDoorlockTestForm::TDoorlockTestForm(QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::TDoorlockTestForm>()) {
  ui_->setupUi(this);
  UseDialogBorder(this);
  connect(ui_->OpenPortBtn, &QPushButton::clicked, this, &TDoorlockTestForm::OpenPortBtnClick);
  connect(ui_->beepBtn, &QPushButton::clicked, this, &TDoorlockTestForm::beepBtnClick);
  connect(ui_->ClosePortBtn, &QPushButton::clicked, this, &TDoorlockTestForm::ClosePortBtnClick);
  connect(ui_->WriteCardBtn, &QPushButton::clicked, this, &TDoorlockTestForm::WriteCardBtnClick);
  connect(ui_->ReadCardBtn, &QPushButton::clicked, this, &TDoorlockTestForm::ReadCardBtnClick);
  connect(ui_->EraseCardBtn, &QPushButton::clicked, this, &TDoorlockTestForm::EraseCardBtnClick);
  FormCreate();
}

TDoorlockTestForm::~TDoorlockTestForm() = default;

void TDoorlockTestForm::FormCreate() {
  const TDateTime now = text::Now();
  ui_->CheckInDateTimeTxt->setText(TimeText(now - kOneHour));
  ui_->CheckOutDateTimeTxt->setText(TimeText(now + kTwoDays));
  // The boxes are widened only after their text is set, because the width needed depends on that
  // text in the font actually in use.
  WidenToShowWholeText(*ui_->CheckInDateTimeTxt);
  WidenToShowWholeText(*ui_->CheckOutDateTimeTxt);
}

void TDoorlockTestForm::WithDevice(const std::function<void(device::TBaseDoorlock&)>& operation) {
  // RunHandler calls the body before WithDevice returns, so capturing operation by reference is
  // enough.
  RunHandler(this, [&] {
    if (Device() != nullptr) operation(*Device());
  });
}

void TDoorlockTestForm::OpenPortBtnClick() {
  WithDevice([](device::TBaseDoorlock& device) { device.OpenPort(); });
}

void TDoorlockTestForm::beepBtnClick() {
  WithDevice([](device::TBaseDoorlock& device) { device.Beep(); });
}

void TDoorlockTestForm::ClosePortBtnClick() {
  WithDevice([](device::TBaseDoorlock& device) { device.ClosePort(); });
}

void TDoorlockTestForm::EraseCardBtnClick() {
  WithDevice([](device::TBaseDoorlock& device) { device.EraseCard(); });
}

void TDoorlockTestForm::ReadCardBtnClick() {
  WithDevice([this](device::TBaseDoorlock& device) {
    // CardNo starts at 0, and the box shows whatever value ReadCard leaves in it.
    int64_t CardNo = 0;
    device.ReadCard(CardNo);
    ui_->CardNoTxt->setText(QString::number(CardNo));
  });
}

void TDoorlockTestForm::WriteCardBtnClick() {
  // This goes through RunHandler directly rather than WithDevice, because WriteCard also needs the
  // options and the record manager and checks all three itself.
  RunHandler(this, [this] { WriteCard(); });
}

void TDoorlockTestForm::WriteCard() {
  // If any of the three is missing, the button does nothing.
  if (Device() == nullptr || settings::SysOption == nullptr || storage::RecordManager == nullptr) return;
  const std::string RoomBuildingCode = ToUtf8(ui_->RoomBuildingCodeTxt->text());
  const std::string RoomFloorCode = ToUtf8(ui_->RoomFloorCodeTxt->text());
  const std::string RoomNo = ToUtf8(ui_->RoomNoTxt->text());
  // The room key is the three codes joined with no separator, so building 1, floor 02 and room 03
  // give 10203.
  const std::string RoomKey = RoomBuildingCode + RoomFloorCode + RoomNo;
  // The typed times go on the card as they stand, without the delay options.
  const TDateTime CheckInTime = text::StrToDateTime(ToUtf8(ui_->CheckInDateTimeTxt->text()));
  const TDateTime CheckOutTime = text::StrToDateTime(ToUtf8(ui_->CheckOutDateTimeTxt->text()));
  const bool IsCopy = ui_->IsCopyCheckBox->isChecked();

  const settings::TSysOption& options = *settings::SysOption;
  storage::TDoorlockRecordManager& records = *storage::RecordManager;
  server::TCardIssue issue{"", RoomKey, kTestGuestName, 0, CheckInTime, CheckOutTime, IsCopy};
  // After this call, the write below takes its start time from issue, not from CheckInTime.
  server::SettleLastCheckInTime(options, records, issue);
  int64_t CardNo = 0;
  // Start and end times are each passed twice. KeepCardIssue then receives both the write's result
  // and the returned card number, whether or not the write succeeded.
  const bool written = Device()->WriteCard("", RoomBuildingCode, RoomFloorCode, RoomNo, kTestGuestName,
                                           issue.StartTime, issue.StartTime, CheckOutTime, CheckOutTime, IsCopy,
                                           CardNo);
  server::KeepCardIssue(options, records, issue, written, CardNo);
}

void ShowDoorlockTestForm() {
  TDoorlockTestForm form;
  form.exec();
}

}  // namespace vqtm::forms
