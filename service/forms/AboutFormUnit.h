// The about box: the running interface's title, its version and the two
// texts of the installation ([Service] Copyright and Company of Install.ini).
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TAboutForm;
}

namespace vqtm::forms {

class TAboutForm : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutForm(QWidget* owner = nullptr);
  ~TAboutForm() override;

 private:
  void FormCreate();

  std::unique_ptr<Ui::TAboutForm> ui_;
};

// Opens the about box modally without an owner and frees it afterwards.
void ShowAbout();

}  // namespace vqtm::forms
