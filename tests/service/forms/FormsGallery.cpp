// Shows one of the service's windows as the operator sees it, on a private
// test installation, until it is closed or killed: the pictures of the
// windows are taken from this under a virtual X display (tests/support/screenshots.sh).
//
//   forms_gallery main|option|filepicker|checkpassword|password|changepassword|test|about|message
//
// "filepicker" is the options dialog's file picker, "password" the password
// prompt with a password typed, "message" a box over the password change.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "platform/widgets/ChineseDesktop.h"
#include "service/core/InterfaceModeUnit.h"
#include "service/device/BaseDoorlockUnit.h"
#include "service/forms/AboutFormUnit.h"
#include "service/forms/ChangePasswordFormUnit.h"
#include "service/forms/CheckPasswordFormUnit.h"
#include "service/forms/DoorlockTestFormUnit.h"
#include "service/forms/MainFormUnit.h"
#include "service/forms/MessageBoxes.h"
#include "service/forms/OptionFormUnit.h"
#include "service/forms/PortAndFile.h"
#include "service/settings/OptionUnit.h"
#include "service/settings/SysOptionUnit.h"
#include "service/storage/LogFileUnit.h"
#include "support/TempDir.h"

using namespace vqtm;

namespace {

std::unique_ptr<QWidget> MakeWindow(const std::string& name) {
  if (name == "main") return std::make_unique<forms::TMainForm>();
  if (name == "option" || name == "filepicker") return std::make_unique<forms::TOptionForm>();
  if (name == "checkpassword" || name == "password") return std::make_unique<forms::TCheckPasswordForm>(nullptr);
  if (name == "changepassword" || name == "message") return std::make_unique<forms::TChangePasswordForm>(nullptr);
  if (name == "test") return std::make_unique<forms::TDoorlockTestForm>();
  if (name == "about") return std::make_unique<forms::TAboutForm>();
  return nullptr;
}

// What the operator does in the window before the picture is taken.
void Act(const std::string& name, QWidget& window) {
  if (name == "filepicker") {
    QTimer::singleShot(0, window.findChild<QPushButton*>(QStringLiteral("SelectBtn")), &QPushButton::click);
  } else if (name == "password") {
    window.findChild<QLineEdit*>(QStringLiteral("edtPswd"))->insert(QStringLiteral("Hotel2026"));
  } else if (name == "message") {
    QTimer::singleShot(0, &window, [&window] {
      forms::ShowHint(&window, QStringLiteral("您两次输入的密码不一致，请重新输入！"), QMessageBox::Critical);
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  widgets::UseChineseDesktop(app);
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: forms_gallery main|option|filepicker|checkpassword|password|changepassword|test|about|"
                 "message\n");
    return 2;
  }
  test::TempDir folder;
  // A database path longer than its field in the options dialog.
  std::ofstream(folder / "Option.ini")
      << "[DoorlockOption]\r\nPortName=COM2\r\nDataBaseFile=/srv/doorlock/hotel/long/check/prefix/lock.db\r\n";
  std::ofstream(folder / "Install.ini") << "[Service]\r\nCopyright=版权所有 (C) 2026\r\nCompany=ZandrikOstrel 酒店系统\r\n";
  ::setenv("VQTM_INSTALL", (folder / "Install.ini").c_str(), 1);
  settings::TOption option(folder / "Option.ini");
  option.Load();
  settings::TSysOption sysOption(folder / "Option.ini");
  sysOption.Load();
  sysOption.DoorlockPortNo = test::FreePort();
  storage::TLogFile log(folder / "gallery.LOG");
  device::TBaseDoorlock doorlock;
  settings::Option = &option;
  settings::SysOption = &sysOption;
  storage::LogFile = &log;
  device::DoorlockDevice = &doorlock;
  core::InterfaceMode = core::kDoorlockMode;

  std::unique_ptr<QWidget> window = MakeWindow(argv[1]);
  if (window == nullptr) return 2;
  window->move(40, 40);
  window->show();
  Act(argv[1], *window);
  const int result = app.exec();
  window.reset();
  device::DoorlockDevice = nullptr;
  storage::LogFile = nullptr;
  settings::SysOption = nullptr;
  settings::Option = nullptr;
  return result;
}
