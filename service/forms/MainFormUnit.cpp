#include "service/forms/MainFormUnit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLayout>
#include <QScreen>
#include <QTimer>
#include <QToolBar>

#include <iostream>

#include "service/core/InterfaceModeUnit.h"
#include "service/device/BaseDoorlockUnit.h"
#include "service/device/BaseMemberUnit.h"
#include "service/device/BasePoliceUnit.h"
#include "service/forms/AboutFormUnit.h"
#include "service/forms/ChangePasswordFormUnit.h"
#include "service/forms/CheckPasswordFormUnit.h"
#include "service/forms/DoorlockTestFormUnit.h"
#include "service/forms/FormsCommon.h"
#include "service/forms/MemberTestFormUnit.h"
#include "service/forms/MessageBoxes.h"
#include "service/server/PoliceMessageHandlerUnit.h"
#include "service/storage/LogFileUnit.h"
#include "ui_MainFormUnit.h"

namespace vqtm::forms {

TMainForm* MainForm = nullptr;

using core::InterfaceMode;
using core::kDoorlockMode;
using core::kMemberMode;
using core::kPoliceMode;

QString InterfaceTitle(int32_t mode) {
  switch (mode) {
    case kDoorlockMode:
      return QStringLiteral("ZandrikOstrel门锁接口");
    case kPoliceMode:
      return QStringLiteral("ZandrikOstrel公安接口");
    case kMemberMode:
      return QStringLiteral("ZandrikOstrel会员卡接口");
    default:
      return {};
  }
}

TMainForm::TMainForm(QWidget* owner) : QMainWindow(owner), ui_(std::make_unique<Ui::TMainForm>()) {
  ui_->setupUi(this);
  SetUpPictures();
  ui_->ToolBar->widgetForAction(ui_->OptionAction)->setObjectName(QStringLiteral("OptionButton"));
  ui_->ToolBar->widgetForAction(ui_->ChangePasswordAction)->setObjectName(QStringLiteral("ChangePasswordButton"));
  ui_->ToolBar->widgetForAction(ui_->AboutAction)->setObjectName(QStringLiteral("HelpButton"));
  ui_->ToolBar->widgetForAction(ui_->ExitAction)->setObjectName(QStringLiteral("ExitButton"));
  connect(ui_->ExitAction, &QAction::triggered, this, &TMainForm::ExitActionExecute);
  connect(ui_->OptionAction, &QAction::triggered, this, &TMainForm::OptionActionExecute);
  connect(ui_->ChangePasswordAction, &QAction::triggered, this, &TMainForm::ChangePasswordActionExecute);
  connect(ui_->TestAction, &QAction::triggered, this, &TMainForm::TestActionExecute);
  connect(ui_->AboutAction, &QAction::triggered, this, &TMainForm::AboutActionExecute);
  MakeRoomForInfoMemo();
  FormCreate();
}

TMainForm::~TMainForm() {
  // FormDestroy: the stop line still reaches the window that is going away.
  RunHandler(this, [this] { StopServer(); });
}

void TMainForm::SetUpPictures() {
  setWindowIcon(QIcon(StandardPicture(QStyle::SP_DriveNetIcon, 32)));
  // ImageList: the options, the password change, the about box, the exit.
  const QIcon ImageList[] = {QIcon(StandardPicture(QStyle::SP_FileDialogDetailedView, 16)),
                             QIcon(FormsPicture(QStringLiteral("key16.png"))),
                             QIcon(StandardPicture(QStyle::SP_MessageBoxInformation, 16)),
                             QIcon(StandardPicture(QStyle::SP_DialogCloseButton, 16))};
  ui_->OptionAction->setIcon(ImageList[0]);
  ui_->ChangePasswordAction->setIcon(ImageList[1]);
  ui_->AboutAction->setIcon(ImageList[2]);
  ui_->ExitAction->setIcon(ImageList[3]);
  for (QAction* item : ui_->ToolMenu->actions()) {
    if (item->isSeparator()) item->setObjectName(QStringLiteral("N1"));
  }
}

void TMainForm::MakeRoomForInfoMemo() {
  // The window's designed height was made for another desktop's menu, tool
  // and status bars; where they are taller, the window opens as much taller,
  // so that the whole InfoMemo shows between the tool bar and the status bar.
  layout()->activate();
  const int shortfall = ui_->InfoMemo->geometry().bottom() - ui_->ClientArea->rect().bottom();
  if (shortfall > 0) resize(width(), height() + shortfall);
}

void TMainForm::FormCreate() {
  // The date and time formats that requests are read with are fixed for the
  // whole run in the text layer, whatever the machine's regional settings say.
  const QString title = InterfaceTitle(InterfaceMode);
  if (!title.isEmpty()) {
    QCoreApplication::setApplicationName(title);
    setWindowTitle(title);
  }
  try {
    StartServer();
  } catch (const std::exception& error) {
    ServerNotListening(error);
  }
}

void TMainForm::ServerNotListening(const std::exception& error) {
  // Without a display the box's text reaches only standard error: the log
  // keeps it as well, for whoever looks after the service later.
  if (Headless() && storage::LogFile != nullptr) storage::LogFile->WriteLog(error.what());
  ShowErrorBox(this, ErrorText(error));
}

void TMainForm::StartServer() {
  TCPServer.StartServer();
  // Nobody sees the window of a run without a display: its lines go to
  // standard output, from the moment the server listens. A start that failed
  // has nothing to announce; its error goes to standard error and the log.
  if (Headless()) {
    echoLines_ = true;
    std::cout << ui_->InfoMemo->toPlainText().toStdString() << std::endl;
  }
}

void TMainForm::StopServer() { TCPServer.StopServer(); }

uint16_t TMainForm::ServerPort() const { return TCPServer.Port(); }

void TMainForm::AddLine(const std::string& line) {
  ui_->InfoMemo->appendPlainText(FromUtf8(line));
  if (echoLines_) std::cout << line << std::endl;
}

void TMainForm::ShowModal() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - frameGeometry().center() + pos());
  }
  show();
  if (closeAccepted_) return;
  QEventLoop run;
  modalRun_ = &run;
  run.exec();
  modalRun_ = nullptr;
  hide();
}

void TMainForm::CloseAccepted() {
  closeAccepted_ = true;
  // Dialogs are given up innermost first; each one's own run has to end
  // before the next can be reached, hence one per turn of the event loop.
  QWidget* modal = QApplication::activeModalWidget();
  if (modal != nullptr && modal != this) {
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
    QTimer::singleShot(0, this, &TMainForm::CloseAccepted);
    return;
  }
  close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (!closeAccepted_ && !CheckAdminPassword()) {
    event->ignore();
    return;
  }
  closeAccepted_ = true;
  event->accept();
  if (modalRun_ != nullptr) modalRun_->quit();
}

void TMainForm::ExitActionExecute() { close(); }

void TMainForm::OptionActionExecute() {
  RunHandler(this, [] {
    if (!CheckAdminPassword()) return;
    switch (InterfaceMode) {
      case kDoorlockMode:
        if (device::DoorlockDevice != nullptr) device::DoorlockDevice->ShowOptions();
        break;
      case kPoliceMode:
        if (device::PoliceDevice != nullptr) device::PoliceDevice->ShowOptions();
        break;
      case kMemberMode:
        if (device::MemberDevice != nullptr) device::MemberDevice->ShowOptions();
        break;
      default:
        break;
    }
  });
}

void TMainForm::ChangePasswordActionExecute() {
  RunHandler(this, [] {
    if (CheckAdminPassword()) ShowChangePasswordDialog();
  });
}

void TMainForm::TestActionExecute() {
  RunHandler(this, [this] {
    switch (InterfaceMode) {
      case kDoorlockMode:
        if (device::DoorlockDevice != nullptr) ShowDoorlockTestForm();
        break;
      case kPoliceMode:
        if (device::PoliceDevice != nullptr) ShowCurrentGuest();
        break;
      case kMemberMode:
        if (device::MemberDevice != nullptr) ShowMemberTestForm();
        break;
      default:
        break;
    }
  });
}

void TMainForm::ShowCurrentGuest() {
  // With nobody checked in there is no guest text to show.
  const std::optional<device::TGuestInfo> guest = device::PoliceDevice->GetCurrentGuest();
  if (!guest) return;
  ShowMessageBox(this, QCoreApplication::applicationName(), FromUtf8(server::GuestToXml(*guest)),
                 QMessageBox::NoIcon);
}

void TMainForm::AboutActionExecute() {
  RunHandler(this, [] { ShowAbout(); });
}

}  // namespace vqtm::forms
