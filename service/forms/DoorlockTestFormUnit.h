// The door-lock test window: drives the card encoder by hand (port, beep,
// write a guest card for a room, read the card number, erase) through the
// process-wide door-lock device, with the same bookkeeping in the service's
// own database as a card issued by a request.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class TDoorlockTestForm;
}

namespace vqtm::device {
class TBaseDoorlock;
}

namespace vqtm::forms {

class TDoorlockTestForm : public QDialog {
  Q_OBJECT

 public:
  explicit TDoorlockTestForm(QWidget* owner = nullptr);
  ~TDoorlockTestForm() override;

 private slots:
  void OpenPortBtnClick();
  void beepBtnClick();
  void ClosePortBtnClick();
  void WriteCardBtnClick();
  void ReadCardBtnClick();
  void EraseCardBtnClick();

 private:
  void FormCreate();
  void WriteCard();
  // Runs a button's operation on the process-wide device, if there is one.
  void WithDevice(const std::function<void(device::TBaseDoorlock&)>& operation);

  std::unique_ptr<Ui::TDoorlockTestForm> ui_;
};

// Opens the test window modally without an owner and frees it afterwards.
void ShowDoorlockTestForm();

}  // namespace vqtm::forms
