// The member-card test window: drives the member-card device by hand (port,
// beep, read a card's number and password, write a card number) for either
// kind of member card, through the process-wide member-card device.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace Ui {
class TMemberTestForm;
}

namespace vqtm::device {
class TBaseMember;
}

namespace vqtm::forms {

// The channel of the card kind the combo box's text names: the hotel's own
// card for exactly its item text, the alliance card for anything else,
// typed texts included.
int32_t MemberChannelFor(const QString& channelText);

class TMemberTestForm : public QDialog {
  Q_OBJECT

 public:
  explicit TMemberTestForm(QWidget* owner = nullptr);
  ~TMemberTestForm() override;

 private slots:
  void OpenPortBtnClick();
  void ClosePortBtnClick();
  void beepBtnClick();
  void ReadCardBtnClick();
  void WriteCardBtnClick();

 private:
  int32_t Channel() const;
  // Runs a button's operation on the process-wide device, if there is one.
  void WithDevice(const std::function<void(device::TBaseMember&)>& operation);

  std::unique_ptr<Ui::TMemberTestForm> ui_;
};

// Opens the test window modally without an owner and frees it afterwards.
void ShowMemberTestForm();

}  // namespace vqtm::forms
